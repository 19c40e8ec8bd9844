#pragma once

// The review's measurements (corvane/design/metrics.hpp), by their earlier header's name.

#include "corvane/design.hpp"
