#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Polynomial and rational approximations for the gain cell's per-sample path, in double
// precision, with minimax coefficients fitted for the ranges stated. Every function takes a
// flag Fma: true only in code compiled for processors with fused multiply-add (and so AVX),
// where it selects fused multiply-adds and the three-operand AVX encodings.
//
// On x86 with GCC or Clang the min/max and bit operations are single instructions on the
// register holding the double. Written with intrinsics, the compiler adds lane moves around
// each and turns some into branches; on the cell's feedback path that costs several cycles a
// step, and a mispredicted branch each time attack and release alternate.
#if (defined(__x86_64__) || defined(__SSE2__)) && (defined(__GNUC__) || defined(__clang__))
#define TB_FASTMATH_X86_ASM 1
#else
#define TB_FASTMATH_X86_ASM 0
#endif

namespace tb::fastmath
{

template <bool Fma>
inline double madd (double a, double b, double c) noexcept
{
    if constexpr (Fma)
        return std::fma (a, b, c);
    else
        return a * b + c;
}

inline std::uint64_t bitsOf (double x) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

inline double fromBits (std::uint64_t bits) noexcept
{
    double x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

// minOf (a, b) = a < b ? a : b and maxOf (a, b) = a > b ? a : b: b when either is NaN, so pass
// the value that may be NaN second to let it propagate. The *Bits functions treat the doubles
// as 64-bit integers.
#if TB_FASTMATH_X86_ASM
#define TB_FASTMATH_BINARY(name, legacy, vex)        \
    template <bool Fma>                              \
    inline double name (double a, double b) noexcept \
    {                                                \
        if constexpr (Fma)                           \
        {                                            \
            double r;                                \
            __asm__(vex " %2, %1, %0"                \
                    : "=x"(r)                        \
                    : "x"(a), "x"(b));               \
            return r;                                \
        }                                            \
        else                                         \
        {                                            \
            __asm__(legacy " %1, %0"                 \
                    : "+x"(a)                        \
                    : "x"(b));                       \
            return a;                                \
        }                                            \
    }

TB_FASTMATH_BINARY (minOf, "minsd", "vminsd")
TB_FASTMATH_BINARY (maxOf, "maxsd", "vmaxsd")
TB_FASTMATH_BINARY (addBits, "paddq", "vpaddq")
TB_FASTMATH_BINARY (andBits, "pand", "vpand")
TB_FASTMATH_BINARY (orBits, "por", "vpor")
#undef TB_FASTMATH_BINARY

template <int Shift, bool Fma>
inline double shiftLeftBits (double a) noexcept
{
    if constexpr (Fma)
    {
        double r;
        __asm__("vpsllq %2, %1, %0"
                : "=x"(r)
                : "x"(a), "i"(Shift));
        return r;
    }
    else
    {
        __asm__("psllq %1, %0"
                : "+x"(a)
                : "i"(Shift));
        return a;
    }
}

template <int Shift, bool Fma>
inline double shiftRightBits (double a) noexcept
{
    if constexpr (Fma)
    {
        double r;
        __asm__("vpsrlq %2, %1, %0"
                : "=x"(r)
                : "x"(a), "i"(Shift));
        return r;
    }
    else
    {
        __asm__("psrlq %1, %0"
                : "+x"(a)
                : "i"(Shift));
        return a;
    }
}
#else
template <bool Fma>
inline double minOf (double a, double b) noexcept
{
    return a < b ? a : b;
}

template <bool Fma>
inline double maxOf (double a, double b) noexcept
{
    return a > b ? a : b;
}

template <bool Fma>
inline double addBits (double a, double b) noexcept
{
    return fromBits (bitsOf (a) + bitsOf (b));
}

template <bool Fma>
inline double andBits (double a, double b) noexcept
{
    return fromBits (bitsOf (a) & bitsOf (b));
}

template <bool Fma>
inline double orBits (double a, double b) noexcept
{
    return fromBits (bitsOf (a) | bitsOf (b));
}

template <int Shift, bool Fma>
inline double shiftLeftBits (double a) noexcept
{
    return fromBits (bitsOf (a) << Shift);
}

template <int Shift, bool Fma>
inline double shiftRightBits (double a) noexcept
{
    return fromBits (bitsOf (a) >> Shift);
}
#endif

// Adding this to a double of magnitude below 2^51 rounds it to an integer (ties to even)
// that sits in the low mantissa bits of the sum.
constexpr double kRoundingMagic = 6755399441055744.0; // 1.5 * 2^52

// 2^(n / 8) for an integer n held as kRoundingMagic + n, |n| < 8000: the power of two of
// floor (n / 8) built in the exponent bits, times an eighth-octave step from a table.
template <bool Fma>
inline double pow2EighthsFromMagic (double magicPlusN) noexcept
{
    static constexpr double eighths[8] = {1.0, 1.0905077326652577, 1.189207115002721, 1.2968395546510096, 1.4142135623730951, 1.5422108254079407, 1.681792830507429, 1.8340080864093424};
    // The low 52 bits hold 2^51 + n; shifting out three bits leaves 2^48 + floor (n / 8), and
    // shifting that into the exponent field drops the 2^48.
    const double octaves = addBits<Fma> (shiftLeftBits<52, Fma> (shiftRightBits<3, Fma> (magicPlusN)), 1.0);
    return octaves * eighths[bitsOf (magicPlusN) & 7u];
}

// 2^f for |f| <= 0.17, relative error below 1.4e-6, exactly 1 at f = 0.
template <bool Fma>
inline double exp2Small (double f) noexcept
{
    constexpr double c1 = 6.93149022057634337911e-01, c2 = 2.40456679645339204389e-01,
                     c3 = 5.54458726842916319363e-02;
    return madd<Fma> (madd<Fma> (c3, f, c2), f * f, madd<Fma> (c1, f, 1.0));
}

constexpr double kDbPerOctave = 3.010299956639811952137; // 10 * log10 (2)

// 10 * log10 (m) for m in [1, 2], absolute error below 8.4e-7 dB. Evaluated in m itself, not
// in m - 1, to save a subtraction on the feedback path; the terms stay below 200, so rounding
// adds less than 1e-13 dB.
template <bool Fma>
inline double mantissaDb (double m) noexcept
{
    constexpr double c0 = -9.76999310921499983934e+00, c1 = 2.14751432196231775065e+01,
                     c2 = -2.25590622301467444051e+01, c3 = 1.74032663241803862136e+01,
                     c4 = -8.98539621484787181908e+00, c5 = 2.94419013543845279777e+00,
                     c6 = -5.53675531351170999519e-01, c7 = 4.55282413902817947070e-02;
    const double m2 = m * m;
    const double m4 = m2 * m2;
    const double p01 = madd<Fma> (c1, m, c0);
    const double p23 = madd<Fma> (c3, m, c2);
    const double p45 = madd<Fma> (c5, m, c4);
    const double p67 = madd<Fma> (c7, m, c6);
    const double low = madd<Fma> (p23, m2, p01);
    const double high = madd<Fma> (p67, m2, p45);
    return madd<Fma> (high, m4, low);
}

// 10 * log10 (p) + offsetDb for a positive finite normal p = m * 2^k, m in [1, 2), absolute
// error below 1e-6 dB.
template <bool Fma>
inline double powerToDb (double p, double offsetDb = 0.0) noexcept
{
    const double mantissaMask = fromBits (0x000fffffffffffffull);
    const double exponentMagic = fromBits (0x4330000000000000ull); // 2^52
    constexpr double exponentBias = 4503599627370496.0 + 1023.0;   // 2^52 + 1023

    const double m = orBits<Fma> (andBits<Fma> (p, mantissaMask), 1.0);
    const double k = orBits<Fma> (shiftRightBits<52, Fma> (p), exponentMagic) - exponentBias;
    return mantissaDb<Fma> (m) + madd<Fma> (k, kDbPerOctave, offsetDb);
}

// tanh (x), relative error below 2.1e-8, |result| <= 1.
template <bool Fma>
inline double tanhRational (double x) noexcept
{
    constexpr double limit = 9.0; // tanh (9) is 1 - 3e-8
    constexpr double p0 = 9.99999979473790308088e-01, p1 = 1.33810143057712465194e-01,
                     p2 = 3.49557464026228287125e-03, p3 = 2.06088619984089606414e-05,
                     p4 = 1.33543643789589149523e-08;
    constexpr double q1 = 4.67143299043073064201e-01, q2 = 2.58769309282975373958e-02,
                     q3 = 3.28561279636552576201e-04, q4 = 7.77643471536127286307e-07;
    const double c = minOf<Fma> (limit, maxOf<Fma> (-limit, x));
    const double c2 = c * c;
    const double c4 = c2 * c2;
    const double num = madd<Fma> (madd<Fma> (p4, c4, madd<Fma> (p3, c2, p2)), c4, madd<Fma> (p1, c2, p0)) * c;
    const double den = madd<Fma> (madd<Fma> (q4, c2, q3), c4 * c2, madd<Fma> (madd<Fma> (q2, c2, q1), c2, 1.0));
    return minOf<Fma> (1.0, maxOf<Fma> (-1.0, num / den));
}

} // namespace tb::fastmath
