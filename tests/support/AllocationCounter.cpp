/*
 * Replaces the program's allocation functions so that each one forwards to glibc's __libc_* entry
 * points and, while the calling thread has counting switched on, adds one to that thread's tally.
 * startCountingAllocations zeroes the tally and switches counting on; stopCountingAllocations
 * switches it off and returns the tally, so calls must come in start/stop pairs on the same
 * thread. Frees are never counted. interceptNextLargeAllocation arms a one-shot hook that only the
 * throwing, unaligned operator new runs. Under the address sanitizer the malloc family is left
 * alone and only the operator new forms are counted.
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

// Every allocation of this program passes through here: operator new for C++ containers and
// objects, and (glibc) the malloc family for JUCE's HeapBlock buffers. An allocation is counted
// only on the thread that switched counting on around a processBlock call: JUCE's own threads
// (timers, the message thread) may allocate at any time.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
thread_local bool counting = false;
thread_local long allocations = 0;
thread_local std::size_t interceptFrom = 0;
thread_local void (*interceptHook)() = nullptr;

void intercept (std::size_t size) noexcept
{
    if (interceptHook != nullptr && size >= interceptFrom)
    {
        const auto hook = interceptHook;
        // Cleared before the call: if the hook itself allocates, that allocation comes back
        // through here and would otherwise run the hook again.
        interceptHook = nullptr;
        hook();
    }
}

void count() noexcept
{
    if (counting)
        ++allocations;
}

// Shared by every operator new form; it counts, then takes memalign only for alignments above
// max_align_t.
void* allocate (std::size_t size, std::size_t alignment = alignof (std::max_align_t)) noexcept
{
    count();
    // C allows malloc(0) to return null, which the throwing operator new would turn into
    // bad_alloc; one byte gives a distinct pointer instead.
    size = size == 0 ? 1 : size;
    return alignment > alignof (std::max_align_t) ? __libc_memalign (alignment, size) : __libc_malloc (size);
}
} // namespace

#if ! defined(__SANITIZE_ADDRESS__)
extern "C"
{
    void* malloc (std::size_t size) noexcept
    {
        count();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t n, std::size_t size) noexcept
    {
        count();
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, std::size_t size) noexcept
    {
        count();
        return __libc_realloc (p, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
    {
        count();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
    {
        count();
        *result = __libc_memalign (alignment, size);
        // A null result from memalign is reported as ENOMEM; any other result gives 0.
        return *result != nullptr ? 0 : ENOMEM;
    }

    void free (void* p) noexcept
    {
        // Not counted: the tally measures allocations only.
        __libc_free (p);
    }
}
#endif

// Only this form, and the array form that calls it, runs the intercept hook; the nothrow and
// aligned forms skip it.
void* operator new (std::size_t size)
{
    intercept (size);
    if (auto* p = allocate (size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

// Returns null on failure instead of throwing.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size);
}

void* operator new (std::size_t size, std::align_val_t alignment)
{
    if (auto* p = allocate (size, static_cast<std::size_t> (alignment)))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return operator new (size, alignment);
}

// Every delete form goes to __libc_free whatever its size or alignment, since memory from both
// malloc and memalign is released with free.
void operator delete (void* p) noexcept
{
    __libc_free (p);
}
void operator delete[] (void* p) noexcept
{
    __libc_free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    __libc_free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    __libc_free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    __libc_free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    __libc_free (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    __libc_free (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    __libc_free (p);
}

namespace tb::test
{
void startCountingAllocations() noexcept
{
    // The tally is zeroed before counting starts, so each stop reports only its own window.
    allocations = 0;
    counting = true;
}

long stopCountingAllocations() noexcept
{
    counting = false;
    return allocations;
}

void interceptNextLargeAllocation (std::size_t minBytes, void (*hook)()) noexcept
{
    // Arming again replaces any hook that has not fired yet.
    interceptFrom = minBytes;
    interceptHook = hook;
}

// Volatile, so each store keepAlive makes must happen and the stored pointer counts as used.
const void* volatile escaped = nullptr;

void keepAlive (const void* pointer) noexcept
{
    escaped = pointer;
}
} // namespace tb::test
