#pragma once

// The CSV reader (fast-cpp-csv-parser), configured once for every file that includes it: its
// reader's layout depends on this setting, so each one must see the same (no reading thread).

#define CSV_IO_NO_THREAD
#include <libfccp/csv.h>
