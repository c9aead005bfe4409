#pragma once

// Asks the compiler to compile a function into its callers: for the few steps that run once
// for every line of a log, where a call and its saved registers cost as much as the step.
#if defined(__GNUC__) || defined(__clang__)
#define PINGARNYA_HOT_INLINE [[gnu::always_inline]] inline
#else
#define PINGARNYA_HOT_INLINE inline
#endif
