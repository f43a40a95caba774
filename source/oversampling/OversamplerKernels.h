#pragma once

// The inner loops of tb::Oversampler's 2x stages, in one of two forms chosen at compile time:
// SSE2 intrinsics on x86 targets without fused multiply-add (the x86-64 baseline), plain C++
// loops for the compiler's vectoriser everywhere else (arm64, x86 built for FMA), or on any
// target when VARELLO_PORTABLE_OVERSAMPLER is defined. Included by Oversampler.cpp only.
//
// Both compute each output the way the framework's per-sample loop does: starting from zero,
// for each tap pair j in increasing order, sum += (w[t + j] + w[t + span - j]) * taps[j], and
// the centre tap's product added last. The plain loops write each step as an expression of
// that same shape, so a compiler that fuses the framework's multiply-adds fuses these alike;
// it does not fuse across intrinsics, which is why FMA targets take the plain loops (which it
// also vectorises wider than SSE2 there). Without FMA nothing is fused on either side.
#include <algorithm>
#include <cstddef>

#if ! defined(VARELLO_PORTABLE_OVERSAMPLER) && ! defined(__FMA__) \
    && (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define VARELLO_OVERSAMPLER_SSE2 1
#include <emmintrin.h>
#else
#define VARELLO_OVERSAMPLER_SSE2 0
#endif

namespace tb::oversampling
{
// A half-band filter as a stage reads it: one outer tap per symmetric pair (the zero taps
// skipped), pair 0 reading samples span apart, and the centre tap.
struct FoldedTaps
{
    const float* taps = nullptr;
    size_t numPairs = 0;
    size_t span = 0;
    float centreTap = 0.0f;
};

// The folded sum of the output whose window starts at w.
inline float foldedOne (const float* w, const FoldedTaps& f) noexcept
{
    float sum = 0.0f;

    for (size_t j = 0; j < f.numPairs; ++j)
        sum += (w[j] + w[f.span - j]) * f.taps[j];

    return sum;
}

// Where a stage's downsampled outputs go: a plain buffer, or split by phase straight into the
// input histories of the next lower stage (even-indexed outputs to evens, odd ones to odds).
struct PlainStore
{
    float* out;

    void one (size_t i, float value) const noexcept { out[i] = value; }
};

struct SplitStore
{
    float* evens;
    float* odds;

    // An if, not a conditional pointer subscripted by i / 2: GCC 12 compiles that form wrongly
    // under -fsanitize=shift (every even-indexed store lands at evens[0]).
    void one (size_t i, float value) const noexcept
    {
        if ((i & 1) != 0)
            odds[i / 2] = value;
        else
            evens[i / 2] = value;
    }
};

#if VARELLO_OVERSAMPLER_SSE2

inline constexpr const char* kKernelName = "SSE2";

// Outputs per vector pass: four independent accumulators of four lanes, enough to hide the
// latency of the additions that every output's sum chains in order.
constexpr size_t kGroup = 16;

struct Sums
{
    __m128 a, b, c, d;
};

// Sixteen consecutive folded sums, the first one's window starting at w.
inline Sums foldedSixteen (const float* w, const FoldedTaps& f) noexcept
{
    __m128 a = _mm_setzero_ps();
    __m128 b = _mm_setzero_ps();
    __m128 c = _mm_setzero_ps();
    __m128 d = _mm_setzero_ps();
    const float* lo = w;
    const float* hi = w + f.span;

    for (size_t j = 0; j < f.numPairs; ++j, ++lo, --hi)
    {
        const __m128 tap = _mm_set1_ps (f.taps[j]);
        a = _mm_add_ps (a, _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (lo), _mm_loadu_ps (hi)), tap));
        b = _mm_add_ps (b, _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (lo + 4), _mm_loadu_ps (hi + 4)), tap));
        c = _mm_add_ps (c, _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (lo + 8), _mm_loadu_ps (hi + 8)), tap));
        d = _mm_add_ps (d, _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (lo + 12), _mm_loadu_ps (hi + 12)), tap));
    }

    return {a, b, c, d};
}

inline void storeSixteen (const PlainStore& store, size_t i, const Sums& s) noexcept
{
    _mm_storeu_ps (store.out + i, s.a);
    _mm_storeu_ps (store.out + i + 4, s.b);
    _mm_storeu_ps (store.out + i + 8, s.c);
    _mm_storeu_ps (store.out + i + 12, s.d);
}

inline void storeSixteen (const SplitStore& store, size_t i, const Sums& s) noexcept
{
    const size_t half = i / 2; // i is a multiple of kGroup
    _mm_storeu_ps (store.evens + half, _mm_shuffle_ps (s.a, s.b, _MM_SHUFFLE (2, 0, 2, 0)));
    _mm_storeu_ps (store.evens + half + 4, _mm_shuffle_ps (s.c, s.d, _MM_SHUFFLE (2, 0, 2, 0)));
    _mm_storeu_ps (store.odds + half, _mm_shuffle_ps (s.a, s.b, _MM_SHUFFLE (3, 1, 3, 1)));
    _mm_storeu_ps (store.odds + half + 4, _mm_shuffle_ps (s.c, s.d, _MM_SHUFFLE (3, 1, 3, 1)));
}

// n inputs to 2n interleaved outputs: out[2t] the folded sum at w + t, out[2t + 1] = mid[t]
// times the centre tap.
inline void upsampleRun (const FoldedTaps& f, const float* w, const float* mid, size_t n, float* out) noexcept
{
    const __m128 centre = _mm_set1_ps (f.centreTap);
    size_t i = 0;

    for (; i + kGroup <= n; i += kGroup)
    {
        const Sums s = foldedSixteen (w + i, f);
        const __m128 odd[4] = {_mm_mul_ps (_mm_loadu_ps (mid + i), centre),
                               _mm_mul_ps (_mm_loadu_ps (mid + i + 4), centre),
                               _mm_mul_ps (_mm_loadu_ps (mid + i + 8), centre),
                               _mm_mul_ps (_mm_loadu_ps (mid + i + 12), centre)};
        const __m128 even[4] = {s.a, s.b, s.c, s.d};
        float* o = out + 2 * i;

        for (size_t q = 0; q < 4; ++q)
        {
            _mm_storeu_ps (o + 8 * q, _mm_unpacklo_ps (even[q], odd[q]));
            _mm_storeu_ps (o + 8 * q + 4, _mm_unpackhi_ps (even[q], odd[q]));
        }
    }

    for (; i < n; ++i)
    {
        out[2 * i] = foldedOne (w + i, f);
        out[2 * i + 1] = mid[i] * f.centreTap;
    }
}

// n outputs: the folded sum at w + t plus odds[t] times the centre tap.
template <typename Store>
void downsampleRun (const FoldedTaps& f, const float* w, const float* odds, size_t n, const Store& store) noexcept
{
    const __m128 centre = _mm_set1_ps (f.centreTap);
    size_t i = 0;

    for (; i + kGroup <= n; i += kGroup)
    {
        Sums s = foldedSixteen (w + i, f);
        s.a = _mm_add_ps (s.a, _mm_mul_ps (_mm_loadu_ps (odds + i), centre));
        s.b = _mm_add_ps (s.b, _mm_mul_ps (_mm_loadu_ps (odds + i + 4), centre));
        s.c = _mm_add_ps (s.c, _mm_mul_ps (_mm_loadu_ps (odds + i + 8), centre));
        s.d = _mm_add_ps (s.d, _mm_mul_ps (_mm_loadu_ps (odds + i + 12), centre));
        storeSixteen (store, i, s);
    }

    for (; i < n; ++i)
        store.one (i, foldedOne (w + i, f) + odds[i] * f.centreTap);
}

#else

inline constexpr const char* kKernelName = "portable";

// Outputs per pass: their sums stay in the first-level cache while each tap pair adds to all
// of them, in a loop over outputs that the compiler turns into vector instructions.
constexpr size_t kTile = 256;

// len consecutive folded sums into sums[0 .. len - 1], the first one's window starting at w.
// Four pairs per pass over the tile, each output's sum still taking them one by one in order.
inline void foldedTile (const float* w, const FoldedTaps& f, size_t len, float* sums) noexcept
{
    std::fill (sums, sums + len, 0.0f);
    size_t j = 0;

    for (; j + 4 <= f.numPairs; j += 4)
    {
        const float* taps = f.taps + j;
        const float* lo = w + j;
        const float* hi = w + f.span - j;
        const float* hi1 = hi - 1;
        const float* hi2 = hi - 2;
        const float* hi3 = hi - 3;

        for (size_t t = 0; t < len; ++t)
        {
            float sum = sums[t];
            sum += (lo[t] + hi[t]) * taps[0];
            sum += (lo[t + 1] + hi1[t]) * taps[1];
            sum += (lo[t + 2] + hi2[t]) * taps[2];
            sum += (lo[t + 3] + hi3[t]) * taps[3];
            sums[t] = sum;
        }
    }

    for (; j < f.numPairs; ++j)
    {
        const float tap = f.taps[j];
        const float* lo = w + j;
        const float* hi = w + f.span - j;

        for (size_t t = 0; t < len; ++t)
            sums[t] += (lo[t] + hi[t]) * tap;
    }
}

inline void storeTile (const PlainStore& store, size_t i, const float* sums, size_t len) noexcept
{
    std::copy (sums, sums + len, store.out + i);
}

// i is a multiple of kTile, so even.
inline void storeTile (const SplitStore& store, size_t i, const float* sums, size_t len) noexcept
{
    float* evens = store.evens + i / 2;
    float* odds = store.odds + i / 2;

    for (size_t t = 0; t < len / 2; ++t)
    {
        evens[t] = sums[2 * t];
        odds[t] = sums[2 * t + 1];
    }

    if ((len & 1) != 0)
        evens[len / 2] = sums[len - 1];
}

inline void upsampleRun (const FoldedTaps& f, const float* w, const float* mid, size_t n, float* out) noexcept
{
    float sums[kTile];

    for (size_t i = 0; i < n; i += kTile)
    {
        const size_t len = std::min (kTile, n - i);
        foldedTile (w + i, f, len, sums);

        for (size_t t = 0; t < len; ++t)
        {
            out[2 * (i + t)] = sums[t];
            out[2 * (i + t) + 1] = mid[i + t] * f.centreTap;
        }
    }
}

template <typename Store>
void downsampleRun (const FoldedTaps& f, const float* w, const float* odds, size_t n, const Store& store) noexcept
{
    float sums[kTile];

    for (size_t i = 0; i < n; i += kTile)
    {
        const size_t len = std::min (kTile, n - i);
        foldedTile (w + i, f, len, sums);

        for (size_t t = 0; t < len; ++t)
            sums[t] += odds[i + t] * f.centreTap;

        storeTile (store, i, sums, len);
    }
}

#endif
} // namespace tb::oversampling
