#pragma once

// Linking AllocationCounter.cpp replaces the program's allocation functions (operator new and,
// outside the address sanitizer, the malloc family): give it a test program of its own.
namespace tb::test
{
// Counts the heap allocations made on the calling thread from now on.
void startCountingAllocations() noexcept;

// Stops counting and returns the number of allocations since the start.
long stopCountingAllocations() noexcept;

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
