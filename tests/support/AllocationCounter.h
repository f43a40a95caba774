#pragma once

// Linking AllocationCounter.cpp replaces the program's allocation functions (operator new and,
// outside the address sanitizer, the malloc family): give it a test program of its own.
#include <cstddef>

namespace tb::test
{
// Counts the heap allocations made on the calling thread from now on.
void startCountingAllocations() noexcept;

// Stops counting and returns the number of allocations since the start.
long stopCountingAllocations() noexcept;

// The next operator new of at least minBytes on the calling thread first calls hook (once), so a
// test can stop a thread in the middle of a copy it makes.
void interceptNextLargeAllocation (std::size_t minBytes, void (*hook)()) noexcept;

// Hands a pointer out of sight of the optimiser, which may otherwise drop an allocation and its
// release as a pair.
void keepAlive (const void* pointer) noexcept;

// False where the sanitizer owns the malloc family, so only operator new is counted.
constexpr bool countsMalloc()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return true;
#endif
}
} // namespace tb::test
