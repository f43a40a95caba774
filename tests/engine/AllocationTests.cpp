#include "EngineHarness.h"

#include <gtest/gtest.h>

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
long allocations = 0;

void count() noexcept
{
    if (counting)
        ++allocations;
}

void* allocate (std::size_t size, std::size_t alignment = alignof (std::max_align_t)) noexcept
{
    count();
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
        return *result != nullptr ? 0 : ENOMEM;
    }

    void free (void* p) noexcept
    {
        __libc_free (p);
    }
}
#endif

void* operator new (std::size_t size)
{
    if (auto* p = allocate (size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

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

using namespace tb::test;

namespace
{
constexpr int kBlock = 512;

// Allocations made by one processBlock call.
long allocationsDuring (OptoProcessor& processor, juce::AudioBuffer<float>& block)
{
    juce::MidiBuffer midi;
    allocations = 0;
    counting = true;
    processor.processBlock (block, midi);
    counting = false;
    return allocations;
}

long allocationsOverBlocks (OptoProcessor& processor, int numBlocks, int blockSize = kBlock)
{
    long total = 0;
    auto input = makeSine (2, blockSize, 1000.0f, 0.9f);

    for (int b = 0; b < numBlocks; ++b)
    {
        auto block = input;
        total += allocationsDuring (processor, block);
    }

    return total;
}
} // namespace

TEST (Allocation, TheCounterSeesAllocations)
{
    allocations = 0;
    counting = true;
    auto* object = new int (3);
    juce::HeapBlock<float> heap (64);
    counting = false;
    delete object;
    EXPECT_EQ (allocations, 2) << "operator new and JUCE's malloc-based HeapBlock";
}

TEST (Allocation, ProcessBlockAllocatesNothingAtAnyFactor)
{
    for (int stage = 0; stage <= 7; ++stage)
    {
        OptoProcessor processor;
        processor.setNonRealtime (stage > 4);
        setPlain (processor, stage > 4 ? "osRender" : "osLive", static_cast<float> (stage));
        prepareLikeHost (processor, kRate, kBlock);
        ASSERT_EQ (processor.oversampling().activeStage(), stage);

        EXPECT_EQ (allocationsOverBlocks (processor, 4), 0) << "stage " << stage;
        EXPECT_EQ (allocationsOverBlocks (processor, 2, 2000), 0) << "oversize blocks, stage " << stage;
    }
}

TEST (Allocation, StageSwitchesBetweenBlocksAllocateNothing)
{
    OptoProcessor processor;
    prepareLikeHost (processor, kRate, kBlock);
    long total = 0;

    for (int live : {0, 4, 1, 3, 2, 0, 3})
    {
        setPlain (processor, "osLive", static_cast<float> (live));
        total += allocationsOverBlocks (processor, 2);
        EXPECT_EQ (processor.oversampling().activeStage(), live);
    }

    for (int render : {7, 5, 0, 6})
    {
        setPlain (processor, "osRender", static_cast<float> (render));
        processor.setNonRealtime (true);
        total += allocationsOverBlocks (processor, 1);
        processor.setNonRealtime (false);
        total += allocationsOverBlocks (processor, 1);
    }

    setPlain (processor, "osGlobal", 1.0f);
    total += allocationsOverBlocks (processor, 1);
    setPlain (processor, "mode", 1.0f);
    setPlain (processor, "inputGain", 12.0f);
    setPlain (processor, "mixWetDry", 0.3f);
    total += allocationsOverBlocks (processor, 2);

    EXPECT_EQ (total, 0);
}
