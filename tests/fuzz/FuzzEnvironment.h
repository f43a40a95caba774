#pragma once

#include <cstdio>

namespace tb::fuzz
{
// Once per fuzzing process, before the first input: a home folder of its own (removed at exit),
// so nothing reaches the user's settings or the GLOBAL store, and, with gui, JUCE's message
// manager, which the parameter tree and the editor expect.
void setUpProcess (bool gui);
} // namespace tb::fuzz

// A violated invariant: one line naming it, then a trap, which libFuzzer records as a crash with
// the input that caused it.
#define FUZZ_CHECK(condition, ...)                                         \
    do                                                                     \
    {                                                                      \
        if (! (condition))                                                 \
        {                                                                  \
            std::fprintf (stderr, "FUZZ_CHECK failed: %s: ", #condition); \
            std::fprintf (stderr, __VA_ARGS__);                            \
            std::fprintf (stderr, "\n");                                   \
            __builtin_trap();                                              \
        }                                                                  \
    } while (false)
