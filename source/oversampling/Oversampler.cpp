#include "Oversampler.h"
#include "OversamplerKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tb
{
namespace
{
    using oversampling::FoldedTaps;

    void slide (float* history, size_t length, size_t consumed) noexcept
    {
        std::memmove (history, history + consumed, length * sizeof (float));
    }
} // namespace

// One half-band filter, reduced to what the stage structure reads: its non-zero outer taps
// (every other one, a symmetric pair each) and its centre tap. The framework's filters have
// 4m + 3 taps, so the m + 1 pairs span 2m + 1 samples of one polyphase branch.
struct Oversampler::HalfBand
{
    HalfBand (float width, float attenuationDb, float scale)
    {
        auto fir = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (width, attenuationDb);
        const float* c = fir->getRawCoefficients();
        order = fir->getFilterOrder();
        jassert (order % 4 == 2);

        span = order / 2;

        for (size_t k = 0; k < span; k += 2)
            taps.push_back (c[k] * scale);

        centreTap = c[span] * scale;
    }

    size_t numPairs() const noexcept { return taps.size(); }
    FoldedTaps folded() const noexcept { return {taps.data(), taps.size(), span, centreTap}; }

    std::vector<float> taps;
    float centreTap = 0.0f;
    size_t span = 0;
    size_t order = 0;
};

// A 2x stage. Each history holds the newest `span` (or `oddDelay`) samples of the previous
// blocks followed by the current block, so output i reads a window starting at index i.
struct Oversampler::Stage
{
    Stage (size_t numChannels, size_t index)
        // The up filter sees the zero-stuffed input doubled; the factor 2 is exact in the taps.
        : upFilter (kWidthUp * widthScale (index), kAttenuationUpDb + kAttenuationStepDb * static_cast<float> (index), 2.0f)
        , downFilter (kWidthDown * widthScale (index), kAttenuationDownDb + kAttenuationStepDb * static_cast<float> (index), 1.0f)
        , upCentre ((upFilter.span + 1) / 2)
        , oddDelay (downFilter.span / 2 + 1)
        , upHistory (numChannels)
        , evenHistory (numChannels)
        , oddHistory (numChannels)
    {
    }

    static float widthScale (size_t index) noexcept { return index == 0 ? 0.5f : 1.0f; }

    // In samples at this stage's upper rate, as the framework counts it.
    float latency() const noexcept { return static_cast<float> (upFilter.order + downFilter.order) * 0.5f; }

    // maxInput: the longest block at this stage's lower rate.
    void allocate (size_t maxInput)
    {
        for (auto& h : upHistory)
            h.assign (upFilter.span + maxInput, 0.0f);

        for (auto& h : evenHistory)
            h.assign (downFilter.span + maxInput, 0.0f);

        for (auto& h : oddHistory)
            h.assign (oddDelay + maxInput, 0.0f);
    }

    void clear() noexcept
    {
        for (auto* set : {&upHistory, &evenHistory, &oddHistory})
            for (auto& h : *set)
                std::fill (h.begin(), h.end(), 0.0f);
    }

    float* upInput (size_t ch) noexcept { return upHistory[ch].data() + upFilter.span; }
    float* evenInput (size_t ch) noexcept { return evenHistory[ch].data() + downFilter.span; }
    float* oddInput (size_t ch) noexcept { return oddHistory[ch].data() + oddDelay; }

    // n lower-rate samples, already in upInput (ch), to 2n interleaved samples: even outputs by
    // the folded convolution, odd ones the delayed input times the centre tap.
    void up (size_t ch, size_t n, float* out) noexcept
    {
        const float* w = upHistory[ch].data();
        oversampling::upsampleRun (upFilter.folded(), w, w + upCentre, n, out);
        slide (upHistory[ch].data(), upFilter.span, n);
    }

    // n outputs from the n even and n odd samples in evenInput (ch) and oddInput (ch): the
    // folded convolution of the evens plus the odds, delayed, times the centre tap.
    template <typename Store>
    void down (size_t ch, size_t n, const Store& store) noexcept
    {
        oversampling::downsampleRun (downFilter.folded(), evenHistory[ch].data(), oddHistory[ch].data(), n, store);
        slide (evenHistory[ch].data(), downFilter.span, n);
        slide (oddHistory[ch].data(), oddDelay, n);
    }

    HalfBand upFilter;
    HalfBand downFilter;
    size_t upCentre;
    size_t oddDelay;
    std::vector<std::vector<float>> upHistory;
    std::vector<std::vector<float>> evenHistory;
    std::vector<std::vector<float>> oddHistory;
};

std::unique_ptr<juce::dsp::Oversampling<float>> Oversampler::makeFrameworkReference (size_t numChannelsToUse, size_t numStagesToUse)
{
    using Framework = juce::dsp::Oversampling<float>;
    auto os = std::make_unique<Framework> (numChannelsToUse);
    os->clearOversamplingStages();

    for (size_t j = 0; j < numStagesToUse; ++j)
    {
        const float widthScale = j == 0 ? 0.5f : 1.0f;
        const float attenuationOffsetDb = kAttenuationStepDb * static_cast<float> (j);
        os->addOversamplingStage (Framework::filterHalfBandFIREquiripple,
                                  kWidthUp * widthScale,
                                  kAttenuationUpDb + attenuationOffsetDb,
                                  kWidthDown * widthScale,
                                  kAttenuationDownDb + attenuationOffsetDb);
    }

    os->setUsingIntegerLatency (true);
    return os;
}

Oversampler::Oversampler (size_t numChannelsToUse, size_t numStagesToUse)
    : numChannels (std::max<size_t> (1, numChannelsToUse))
    , numStages (std::clamp<size_t> (numStagesToUse, 1, kMaxStages))
    , top (numChannels)
    , topPointers (numChannels, nullptr)
{
    jassert (numStagesToUse >= 1 && numStagesToUse <= kMaxStages);
    stages.reserve (numStages);

    size_t order = 1;

    for (size_t j = 0; j < numStages; ++j)
    {
        stages.emplace_back (numChannels, j);
        order *= 2;
        uncompensatedLatency += stages.back().latency() / static_cast<float> (order);
    }

    // The framework's rule: delay the output to the next whole sample, by at least 0.618 of a
    // sample so that the first-order allpass stays well behaved.
    fractionalDelay = 1.0f - (uncompensatedLatency - std::floor (uncompensatedLatency));

    if (juce::approximatelyEqual (fractionalDelay, 1.0f))
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;
}

Oversampler::~Oversampler() = default;

const char* Oversampler::kernelName() noexcept
{
    return oversampling::kKernelName;
}

void Oversampler::initProcessing (size_t maxBlockToUse)
{
    maxBlock = maxBlockToUse;

    for (size_t j = 0; j < stages.size(); ++j)
        stages[j].allocate (maxBlock << j);

    for (size_t ch = 0; ch < numChannels; ++ch)
    {
        top[ch].assign (maxBlock * getOversamplingFactor(), 0.0f);
        topPointers[ch] = top[ch].data();
    }

    delay.prepare ({0.0, static_cast<juce::uint32> (maxBlock), static_cast<juce::uint32> (numChannels)});
    delay.setDelay (fractionalDelay);
    reset();
}

void Oversampler::reset() noexcept
{
    for (auto& stage : stages)
        stage.clear();

    for (auto& channel : top)
        std::fill (channel.begin(), channel.end(), 0.0f);

    delay.reset();
}

juce::dsp::AudioBlock<float> Oversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& inputBlock) noexcept
{
    jassert (inputBlock.getNumChannels() <= numChannels && inputBlock.getNumSamples() <= maxBlock);
    const size_t channels = std::min (inputBlock.getNumChannels(), numChannels);
    const size_t n = std::min (inputBlock.getNumSamples(), maxBlock);
    const size_t last = stages.size() - 1;

    for (size_t ch = 0; ch < channels; ++ch)
    {
        std::copy_n (inputBlock.getChannelPointer (ch), n, stages[0].upInput (ch));

        for (size_t j = 0; j <= last; ++j)
            stages[j].up (ch, n << j, j < last ? stages[j + 1].upInput (ch) : top[ch].data());
    }

    return {topPointers.data(), channels, n * getOversamplingFactor()};
}

void Oversampler::processSamplesDown (juce::dsp::AudioBlock<float>& outputBlock) noexcept
{
    jassert (outputBlock.getNumChannels() <= numChannels && outputBlock.getNumSamples() <= maxBlock);
    const size_t channels = std::min (outputBlock.getNumChannels(), numChannels);
    const size_t n = std::min (outputBlock.getNumSamples(), maxBlock);
    const size_t last = stages.size() - 1;

    for (size_t ch = 0; ch < channels; ++ch)
    {
        const float* oversampled = top[ch].data();
        float* evens = stages[last].evenInput (ch);
        float* odds = stages[last].oddInput (ch);

        for (size_t i = 0; i < (n << last); ++i)
        {
            evens[i] = oversampled[2 * i];
            odds[i] = oversampled[2 * i + 1];
        }

        for (size_t j = last; j > 0; --j)
            stages[j].down (ch, n << j, oversampling::SplitStore{stages[j - 1].evenInput (ch), stages[j - 1].oddInput (ch)});

        float* out = outputBlock.getChannelPointer (ch);
        stages[0].down (ch, n, oversampling::PlainStore{out});
        compensate (out, static_cast<int> (ch), n);
    }
}

void Oversampler::compensate (float* samples, int channel, size_t numSamples) noexcept
{
    if (fractionalDelay <= 0.0f)
        return;

    for (size_t i = 0; i < numSamples; ++i)
    {
        delay.pushSample (channel, samples[i]);
        samples[i] = delay.popSample (channel);
    }
}
} // namespace tb
