#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace tb
{
// A chain of 2x half-band FIR stages with the framework's maximum-quality equiripple filters
// and its integer-latency compensation, so its output and latency match
// juce::dsp::Oversampling<float> built the same way, but computed block-wise: each stage keeps
// a linear history in front of the block instead of shifting its state every sample, folds the
// symmetric taps, skips the zero taps and filters many outputs per pass: with SSE2 on x86
// without fused multiply-add, with plain C++ loops left to the compiler's vectoriser elsewhere
// (OversamplerKernels.h).
//
// Every output sums the same products in the framework's order, so the output is bit for bit
// the framework's; the agreement tests check that on whichever kernel the build compiled.
//
// Construction and initProcessing allocate; everything else is noexcept and allocation-free
// and runs on the audio thread.
class Oversampler
{
public:
    static constexpr size_t kMaxStages = 7;

    // Filter parameters of stage j (0 = the base-rate stage): width halved for the first
    // stage, attenuation 10 dB less for each further stage.
    static constexpr float kWidthUp = 0.10f;
    static constexpr float kWidthDown = 0.12f;
    static constexpr float kAttenuationUpDb = -90.0f;
    static constexpr float kAttenuationDownDb = -75.0f;
    static constexpr float kAttenuationStepDb = 10.0f;

    // The framework's own oversampler with the same filters, built stage by stage (its
    // convenience constructor stops at four stages): the reference this class must match.
    static std::unique_ptr<juce::dsp::Oversampling<float>> makeFrameworkReference (size_t numChannels, size_t numStages);

    // numStages from 1 to kMaxStages; the factor is 2^numStages.
    Oversampler (size_t numChannels, size_t numStages);
    ~Oversampler();

    // Sizes every buffer for blocks of up to maxBlock base-rate samples, then resets.
    void initProcessing (size_t maxBlock);

    // Clears every filter history and the compensation delay.
    void reset() noexcept;

    // Upsamples the input's channels (at most numChannels, at most maxBlock samples) and
    // returns them at the oversampled rate, n x factor samples, in buffers owned by this object
    // that stay valid until the next call.
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& inputBlock) noexcept;

    // Downsamples the block returned by the last processSamplesUp (as the caller left it) into
    // outputBlock, whose length is the base-rate block length.
    void processSamplesDown (juce::dsp::AudioBlock<float>& outputBlock) noexcept;

    // In base-rate samples, including the fractional compensation delay: a whole number.
    float getLatencyInSamples() const noexcept { return uncompensatedLatency + fractionalDelay; }
    size_t getOversamplingFactor() const noexcept { return size_t{1} << numStages; }

    // "SSE2" or "portable": the kernel this build compiled.
    static const char* kernelName() noexcept;

    const size_t numChannels;

private:
    struct HalfBand;
    struct Stage;

    void compensate (float* samples, int channel, size_t numSamples) noexcept;

    size_t numStages;
    std::vector<Stage> stages;
    std::vector<std::vector<float>> top; // per channel: the oversampled block handed out
    std::vector<float*> topPointers;
    size_t maxBlock = 0;

    float uncompensatedLatency = 0.0f;
    float fractionalDelay = 0.0f;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Thiran> delay{8};

    JUCE_DECLARE_NON_COPYABLE (Oversampler)
};
} // namespace tb
