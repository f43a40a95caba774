#include "dsp/OptoCell.h"

#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define TB_CELL_FMA_DISPATCH 1
#define TB_CELL_FMA_TARGET __attribute__ ((target ("fma")))
#else
#define TB_CELL_FMA_DISPATCH 0
#define TB_CELL_FMA_TARGET
#endif

#if defined(__aarch64__) || defined(__FMA__)
#define TB_CELL_FMA_NATIVE 1
#else
#define TB_CELL_FMA_NATIVE 0
#endif

#if defined(__GNUC__) || defined(__clang__)
#define TB_CELL_INLINE __attribute__ ((always_inline)) inline
#else
#define TB_CELL_INLINE inline
#endif

namespace tb
{
namespace
{
    constexpr double kLog2PerDb = 0.16609640474436811739; // log2 (10) / 20
    constexpr double kLevelCalibrationDb = 3.0103;        // a sine reads at its peak level
    constexpr double kDetectorFloorDb = -120.0;           // 10 * log10 (1e-12)
    constexpr double kPowerStateFloor = 1.0e-30;          // far below the detector floor; keeps the state normal
    constexpr double kFloorDb = -40.0;                    // deepest settled reduction
    constexpr double kSlowShare = 0.6;                    // the slow part aims at 60 % of the target
    constexpr double kSlowDepthPerDb = 0.1;               // slow release reaches 3 s at 10 dB
    constexpr double kFastBlendPerDb = 0.05;              // fast attack reaches its fast time at 20 dB
    constexpr double kEmphasis = static_cast<double> (0.334f);
    constexpr double kDrive = static_cast<double> (1.2f);
    constexpr double kSecondOrder = static_cast<double> (0.08f);
    constexpr double kCeiling = static_cast<double> (0.8333333f);
    // The gain's log2 is split as frac + n / 8 with n from the previous step, so |frac| stays
    // within 1/16 plus one step's change; exp2Small holds to 0.17.
    constexpr double kStepsPerOctave = 8.0;
    constexpr double kOctavesPerStep = 0.125;
    constexpr double kMaxSplitDrift = 0.1; // per-step change of log2 (gain) allowed without renormalising

    template <bool Fma>
    TB_CELL_INLINE float shapeChannel (double v, double& dcState, const OptoCell::Folded& k) noexcept
    {
        using namespace fastmath;
        const double y = tanhRational<Fma> (kDrive * madd<Fma> (kSecondOrder * v, v, v)) * kCeiling;
        dcState = madd<Fma> (k.dcCoef, dcState, k.wDc * y);
        return static_cast<float> (y - dcState);
    }

    // The cell's step, rearranged so the feedback path (gain -> detector -> level -> curve ->
    // slow part -> fast part -> next gain) is as short as possible:
    // - the gain 10^(gr / 20) is kept as 2^(frac + n / 8) with n from the previous step, so the
    //   power of two is a short polynomial in frac without rounding on the path;
    // - the emphasis filter is folded into one multiply-add on the gain, and its output is
    //   scaled by sqrt (1 - cRms) so the mean-square average is one more;
    // - the static curve is written as -a * clamp (o, 0, knee) * (max (o, 0) + max (o - knee, 0)),
    //   a = slope / (2 knee), which is the quadratic knee below `knee` and the slope line above;
    // - attack and release of both parts use max/min splits instead of branches;
    // - the loop-carried values stay in double precision throughout.
    // Results agree with the plain cell to about 1e-5 dB (the polynomials' error).
    template <bool Fma, bool Renormalise, int Channels>
    TB_CELL_INLINE void runBlock (const OptoCell::Folded& k, OptoCell::State& st, const float* detOffsetDb, int numBaseSamples, int factor, float* ch0, float* ch1) noexcept
    {
        using namespace fastmath;
        double slowGr = st.slowGr, fastGr = st.fastGr, sideLp = st.sideLp, detPower = st.detPower;
        double dc0 = st.dc0, dc1 = st.dc1, frac = st.expFraction, magic = st.expMagic;

        // One flat loop over all frames, the base-rate sample advancing every `factor` frames:
        // nested loops make the compiler keep the state in memory between base-rate samples,
        // which at 1x puts stores and reloads on the feedback path.
        const int numFrames = numBaseSamples * factor;
        int base = 0, phase = 0;
        for (int i = 0; i < numFrames; ++i)
        {
            const double levelOffsetDb = static_cast<double> (detOffsetDb[base]) + kLevelCalibrationDb + k.negRefDb;
            // The detector's 1e-12 floor, applied in the curve: o never reads below it.
            const double oFloor = levelOffsetDb + kDetectorFloorDb;
            const double qFloor = maxOf<Fma> (0.0, oFloor);
            const double upperFloor = maxOf<Fma> (0.0, oFloor - k.kneeDb);
            const bool nextBase = ++phase == factor;
            phase = nextBase ? 0 : phase;
            base += nextBase ? 1 : 0;

            const double x0 = static_cast<double> (ch0[i]);
            const double x1 = Channels == 2 ? static_cast<double> (ch1[i]) : 0.0;
            const double mean = Channels == 2 ? 0.5 * (x0 + x1) : x0;

            const double pow2n = pow2EighthsFromMagic<Fma> (magic);
            const double nextMagic = madd<Fma> (kStepsPerOctave, frac, magic); // n + round (8 frac)
            const double poly = exp2Small<Fma> (frac);
            const double gainedMean = pow2n * mean;

            const double e = madd<Fma> (poly, gainedMean * k.detGain, -k.detSideGain * sideLp);
            sideLp = madd<Fma> (k.cSide, sideLp, poly * (gainedMean * k.wSide));
            const double power = madd<Fma> (e, e, k.cRms * detPower);
            detPower = maxOf<Fma> (kPowerStateFloor, power);

            const double o = powerToDb<Fma> (power, levelOffsetDb);
            const double q = maxOf<Fma> (qFloor, o);
            const double kneePart = minOf<Fma> (k.kneeDb, q);
            const double span = q + maxOf<Fma> (upperFloor, o - k.kneeDb);
            const double slowStep = maxOf<Fma> (kSlowShare * kFloorDb - slowGr,
                                                madd<Fma> (kneePart * k.slowCurveGain, span, -slowGr));
            const double grossStep = maxOf<Fma> (kFloorDb - slowGr - fastGr,
                                                 madd<Fma> (kneePart * k.curveGain, span, -slowGr - fastGr));

            // Slow part: weight wSlowAttack below its aim, the depth-dependent release weight
            // at or above it; written as wSlowAttack everywhere plus the difference when rising.
            const double depth = minOf<Fma> (1.0, maxOf<Fma> (0.0, -kSlowDepthPerDb * slowGr));
            const double wSlowRelease = madd<Fma> (depth, k.wSlowReleaseSpan, k.wSlowReleaseShort);
            const double wSlowExtra = wSlowRelease - k.wSlowAttack;
            const double up = maxOf<Fma> (0.0, slowStep);
            const double rest = madd<Fma> (-k.wSlowAttack, slowStep, grossStep) - wSlowExtra * up; // t - slowGr' - fastGr

            const double nextN = (nextMagic - kRoundingMagic) * kOctavesPerStep;
            const double log2Base = madd<Fma> (kLog2PerDb, slowGr + fastGr, -nextN);
            const double log2Slow = madd<Fma> (kLog2PerDb * wSlowExtra, up, madd<Fma> (kLog2PerDb * k.wSlowAttack, slowStep, log2Base));
            slowGr = madd<Fma> (wSlowExtra, up, madd<Fma> (k.wSlowAttack, slowStep, slowGr));

            // Fast part: its step r - fastGr, r = min (0, t - slowGr'), is min (rest, -fastGr);
            // below 0 (attack) it equals rest, since fastGr <= 0. The attack weight is evaluated
            // on rest directly: it only ever multiplies the falling share, which is 0 otherwise.
            const double fall = minOf<Fma> (0.0, rest);
            const double rise = maxOf<Fma> (0.0, minOf<Fma> (-fastGr, rest));
            const double wAttack = minOf<Fma> (k.wAttackFast, madd<Fma> (-k.attackBlendPerDb, rest, k.wAttack));
            const double log2Rise = madd<Fma> (kLog2PerDb * k.wRelease, rise, log2Slow);
            double nextFrac = log2Rise + kLog2PerDb * fall * wAttack; // rise is ready later than fall
            fastGr = madd<Fma> (wAttack, fall, madd<Fma> (k.wRelease, rise, fastGr));

            magic = nextMagic;
            if constexpr (Renormalise)
            {
                const double renormalised = madd<Fma> (kStepsPerOctave, nextFrac, magic);
                nextFrac -= (renormalised - magic) * kOctavesPerStep;
                magic = renormalised;
            }
            frac = nextFrac;

            const double gain = poly * pow2n;
            ch0[i] = shapeChannel<Fma> (gain * x0, dc0, k);
            if constexpr (Channels == 2)
                ch1[i] = shapeChannel<Fma> (gain * x1, dc1, k);
        }

        st = {fastGr, slowGr, sideLp, detPower, dc0, dc1, frac, magic};
    }

    template <bool Renormalise, int Channels>
    void runBaseline (const OptoCell::Folded& k, OptoCell::State& st, const float* offsets, int numBase, int factor, float* ch0, float* ch1) noexcept
    {
        runBlock<TB_CELL_FMA_NATIVE != 0, Renormalise, Channels> (k, st, offsets, numBase, factor, ch0, ch1);
    }

#if TB_CELL_FMA_DISPATCH && ! TB_CELL_FMA_NATIVE
    template <bool Renormalise, int Channels>
    TB_CELL_FMA_TARGET void runFma (const OptoCell::Folded& k, OptoCell::State& st, const float* offsets, int numBase, int factor, float* ch0, float* ch1) noexcept
    {
        runBlock<true, Renormalise, Channels> (k, st, offsets, numBase, factor, ch0, ch1);
    }
#endif
} // namespace

OptoCell::OptoCell() noexcept
{
    state = {0.0, 0.0, 0.0, 1.0e-12, 0.0, 0.0, 0.0, fastmath::kRoundingMagic};
    fold();
    chooseRunners();
}

void OptoCell::reset (double fsOs) noexcept
{
    state = {0.0, 0.0, 0.0, 1.0e-12, 0.0, 0.0, 0.0, fastmath::kRoundingMagic};
    setupBlock (fsOs, 0.0f);
}

void OptoCell::setupBlock (double fsOs, float modeRaw) noexcept
{
    current = OptoCellSettings::make (fsOs, modeRaw >= 0.5f);
    fold();
    chooseRunners();
}

void OptoCell::fold() noexcept
{
    const auto& s = current;
    auto& k = folded;
    const double slope = static_cast<double> (s.slope);
    k.kneeDb = static_cast<double> (s.kneeDb);
    k.negRefDb = -static_cast<double> (s.refDb);
    k.curveGain = -slope / (2.0 * k.kneeDb);
    k.slowCurveGain = kSlowShare * k.curveGain;

    k.wSlowAttack = 1.0 - s.cSlowAttack;
    k.wSlowReleaseShort = 1.0 - s.cSlowReleaseShort;
    k.wSlowReleaseSpan = (1.0 - s.cSlowReleaseLong) - k.wSlowReleaseShort;
    k.wAttack = 1.0 - s.cAttack;
    k.wAttackFast = 1.0 - s.cAttackFast;
    k.attackBlendPerDb = kFastBlendPerDb * (k.wAttackFast - k.wAttack);
    k.wRelease = 1.0 - s.cRelease;

    // e = (1 + 0.334 cs) d - 0.334 cs sideLp, with d the gain-reduced mean and sideLp the
    // emphasis state before this step; scaled by sqrt (1 - cRms) for the mean square.
    const double cs = static_cast<double> (s.cSideLp);
    const double cRms = static_cast<double> (s.cRms);
    const double rmsScale = std::sqrt (1.0 - cRms);
    k.cSide = cs;
    k.wSide = 1.0 - cs;
    k.detGain = rmsScale * (1.0 + kEmphasis * cs);
    k.detSideGain = rmsScale * kEmphasis * cs;
    k.cRms = cRms;

    k.dcCoef = s.dcCoef[0];
    k.wDc = 1.0 - s.dcCoef[0];

    const double widestStep = kLog2PerDb * (-kFloorDb * std::max (k.wAttackFast, k.wRelease) - kSlowShare * kFloorDb * std::max (k.wSlowAttack, k.wSlowReleaseShort));
    k.renormalise = ! (widestStep <= kMaxSplitDrift);
}

bool OptoCell::fmaAvailable() noexcept
{
#if TB_CELL_FMA_NATIVE
    return true;
#elif TB_CELL_FMA_DISPATCH
    static const bool available = __builtin_cpu_supports ("fma");
    return available;
#else
    return false;
#endif
}

void OptoCell::setKernel (Kernel wanted) noexcept
{
    wantedKernel = wanted;
    chooseRunners();
}

void OptoCell::chooseRunners() noexcept
{
    const bool useFma = wantedKernel != Kernel::baseline && fmaAvailable();
    activeKernel = useFma ? Kernel::fma : Kernel::baseline;
    const bool renorm = folded.renormalise;

#if TB_CELL_FMA_DISPATCH && ! TB_CELL_FMA_NATIVE
    if (useFma)
    {
        runMono = renorm ? &runFma<true, 1> : &runFma<false, 1>;
        runStereo = renorm ? &runFma<true, 2> : &runFma<false, 2>;
        return;
    }
#endif
    runMono = renorm ? &runBaseline<true, 1> : &runBaseline<false, 1>;
    runStereo = renorm ? &runBaseline<true, 2> : &runBaseline<false, 2>;
}

void OptoCell::step (float detOffsetDb, float* samples, int numChannels) noexcept
{
    process (detOffsetDb, samples, numChannels > 1 ? samples + 1 : nullptr, 1);
}

void OptoCell::process (float detOffsetDb, float* ch0, float* ch1, int numFrames) noexcept
{
    if (numFrames > 0)
        (ch1 != nullptr ? runStereo : runMono) (folded, state, &detOffsetDb, 1, numFrames, ch0, ch1);
}

void OptoCell::processBlock (const float* detOffsetDb, int numBaseSamples, int factor, float* ch0, float* ch1) noexcept
{
    if (numBaseSamples > 0 && factor > 0)
        (ch1 != nullptr ? runStereo : runMono) (folded, state, detOffsetDb, numBaseSamples, factor, ch0, ch1);
}

} // namespace tb
