#pragma once

// The design layer: design tables and files, their validation, the camber line of one span
// and the whole blade from hub to shroud, built on the core's MDef and ADef. The command, the
// page's server and the Python module are fronts over it; every design rule lives here once.
// One include for all of it; each subject has its own header under corvane/design/.

#include "corvane/design/blade.hpp"
#include "corvane/design/channel.hpp"
#include "corvane/design/design.hpp"
#include "corvane/design/errors.hpp"
#include "corvane/design/figures.hpp"
#include "corvane/design/files.hpp"
#include "corvane/design/laws.hpp"
#include "corvane/design/metrics.hpp"
#include "corvane/design/schema.hpp"
#include "corvane/design/source.hpp"
#include "corvane/design/span.hpp"
#include "corvane/design/tables.hpp"
