// After initProcessing the oversampler neither allocates nor throws: every heap allocation of
// this program passes through the counting functions below (operator new for containers, the
// glibc malloc family for the framework's buffers), counted only while switched on.
#include "oversampling/Oversampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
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

    void free (void* p) noexcept
    {
        __libc_free (p);
    }
}

void* operator new (std::size_t size)
{
    count();
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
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
#endif

namespace
{
static_assert (noexcept (std::declval<tb::Oversampler&>().reset()));
static_assert (noexcept (std::declval<tb::Oversampler&>().processSamplesUp (std::declval<const juce::dsp::AudioBlock<const float>&>())));
static_assert (noexcept (std::declval<tb::Oversampler&>().processSamplesDown (std::declval<juce::dsp::AudioBlock<float>&>())));
static_assert (noexcept (std::declval<const tb::Oversampler&>().getLatencyInSamples()));

TEST (OversamplerAllocation, ProcessingAndResetAllocateNothing)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer owns the allocation functions";
#endif
    constexpr int kMaxBlock = 256;

    for (size_t stages = 1; stages <= tb::Oversampler::kMaxStages; ++stages)
    {
        tb::Oversampler os (2, stages);
        os.initProcessing (kMaxBlock);
        juce::AudioBuffer<float> buffer (2, kMaxBlock);

        for (int i = 0; i < kMaxBlock; ++i)
        {
            buffer.setSample (0, i, std::sin (0.05f * static_cast<float> (i)));
            buffer.setSample (1, i, i % 7 == 0 ? 0.5f : 0.0f);
        }

        allocations = 0;
        counting = true;

        for (const size_t n : {256u, 1u, 100u, 256u})
        {
            juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, n);
            os.processSamplesUp (block);
            os.processSamplesDown (block);
        }
        os.reset();
        juce::dsp::AudioBlock<float> block (buffer);
        os.processSamplesUp (block);
        os.processSamplesDown (block);

        counting = false;
        EXPECT_EQ (allocations, 0) << (1 << stages) << "x";

        // The counter does count: a container growing here must register.
        counting = true;
        std::vector<float> grown (16);
        counting = false;
        EXPECT_GT (allocations, 0);
    }
}
} // namespace
