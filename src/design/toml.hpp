#pragma once

// toml++ for the design layer. Its internal assertions are off in every build: on malformed
// input some of them fire where the parser goes on to report a clean parse error, and with
// NDEBUG it would turn them into assumptions the optimiser may act on. Neither may depend on
// what a user's file holds, so both are plain no-ops here.

#ifdef NDEBUG
#define CORVANE_TOML_NDEBUG
#undef NDEBUG
#endif
#define TOML_ASSERT(expr) static_cast<void>(0)
#include <toml++/toml.h>
#ifdef CORVANE_TOML_NDEBUG
#define NDEBUG
#undef CORVANE_TOML_NDEBUG
#endif
