#pragma once

// The statements and the inline stages of tan are tiny and sit in the inner loops; their
// exception bookkeeping folds away where a caller does not test it, once they are inlined.
#if defined(__GNUC__)
#define CORVANE_INLINE [[gnu::always_inline]] inline
#define CORVANE_INLINE_LAMBDA __attribute__((always_inline))
#define CORVANE_COLD [[gnu::cold, gnu::noinline]]
#else
#define CORVANE_COLD
#define CORVANE_INLINE inline
#define CORVANE_INLINE_LAMBDA
#endif
