/*
 * Runs a mono or stereo compressor. Each block, parameters are read through raw atomics, and
 * OsRack picks one oversampling stage. processBlock splits the host block into chunks no longer
 * than the prepared size. Each chunk gets input gain and metering, a dry copy, the OptoCell at the
 * oversampled rate, a wet/dry mix against dry delayed by the rack's latency, then output gain and
 * metering. prepareToPlay must run first: it sizes dryBuffer, whose length sets the chunk size
 * (zero skips processing), the dry ring and the offsets. Meters reach the editor through atomics
 * once per block.
 */
#include "PluginProcessor.h"

#include "Parameters.h"
#include "StateBlock.h"
#include "assist/AssistSettings.h"
#include "dsp/MeterAverage.h"
#include "dsp/OutputGuard.h"
#include "dsp/ParameterMaps.h"
#include "editor/WebUiEditor.h"
#include "oversampling/OsGlobalLink.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kMinBlock = 16;
// Parameter ramps last 20 ms: floor(0.02 × 48000) = 960 steps at 48 kHz.
constexpr double kRampSeconds = 0.02;
} // namespace

// apvts is declared before the raw pointers and they before osRack, so each initialiser here sees
// what it reads already built.
OptoProcessor::OptoProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, nullptr, tb::kStateType, tb::createParameterLayout())
    , inputGainRaw (apvts.getRawParameterValue (tb::ParamIds::inputGain))
    , peakReductionRaw (apvts.getRawParameterValue (tb::ParamIds::peakReduction))
    , outputGainRaw (apvts.getRawParameterValue (tb::ParamIds::outputGain))
    , modeRaw (apvts.getRawParameterValue (tb::ParamIds::mode))
    , mixWetDryRaw (apvts.getRawParameterValue (tb::ParamIds::mixWetDry))
    , osLiveRaw (apvts.getRawParameterValue (tb::ParamIds::osLive))
    , osRenderRaw (apvts.getRawParameterValue (tb::ParamIds::osRender))
    , osGlobalRaw (apvts.getRawParameterValue (tb::ParamIds::osGlobal))
    , osRack (*this, {osLiveRaw, osRenderRaw, osGlobalRaw})
{
    // After a host shut the framework down and started it again, the link polls again.
    tb::OsGlobalLink::instance().keepPolling();
}

OptoProcessor::~OptoProcessor() = default;

const juce::String OptoProcessor::getName() const
{
    return "VARELLO";
}

void OptoProcessor::releaseResources() {}

double OptoProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool OptoProcessor::acceptsMidi() const
{
    return false;
}

bool OptoProcessor::producesMidi() const
{
    return false;
}

bool OptoProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* OptoProcessor::createEditor()
{
    return new WebUiEditor (*this);
}

bool OptoProcessor::hasEditor() const
{
    return true;
}

int OptoProcessor::getNumPrograms()
{
    return 1;
}

int OptoProcessor::getCurrentProgram()
{
    return 0;
}

void OptoProcessor::setCurrentProgram (int) {}

const juce::String OptoProcessor::getProgramName (int)
{
    return {};
}

void OptoProcessor::changeProgramName (int, const juce::String&) {}

// Input and output must match and be mono or stereo; mono in with stereo out is refused.
bool OptoProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto in = layout.getMainInputChannelSet();
    return in == layout.getMainOutputChannelSet()
        && (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
}

// The rack asks through this whether to use the render setting; the answer is the framework's
// non-realtime flag.
bool OptoProcessor::isRenderingOffline() const noexcept
{
    return isNonRealtime();
}

void OptoProcessor::reportLatency (int samples)
{
    setLatencySamples (samples);
}

void OptoProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // baseRate is stored first because snapSmoothersToParameters and the cell's rate read it.
    baseRate = sampleRate;
    // Some hosts announce far more than they ever send (one announces a million samples, which
    // would size the seven oversamplers at gigabytes); longer blocks run in chunks anyway.
    const int maxBlock = juce::jlimit (kMinBlock, kMaxPreparedBlock, maximumExpectedSamplesPerBlock);
    // At least one channel is prepared, even with no input channels.
    const int numChannels = std::max (1, getTotalNumInputChannels());

    osRack.prepare (numChannels, maxBlock);
    // The cell runs at the oversampled rate: 48 kHz at stage 2 gives 192 kHz.
    cell.reset (baseRate * static_cast<double> (1 << osRack.activeStage()));
    snapSmoothersToParameters();

    dryBuffer.setSize (numChannels, maxBlock);
    detOffsets.resize (static_cast<size_t> (maxBlock));
    // The ring starts silent, so after preparation the delayed dry reads zeros until dryDelay
    // samples have been written.
    dryRing.assign (static_cast<size_t> (numChannels * kDryRingSize), 0.0f);
    dryRingPos = 0;

    assist.recording().prepare (baseRate);

    inMeanSquare = 0.0;
    outMeanSquare = 0.0;
}

void OptoProcessor::recoverFromRunaway()
{
    // A processor driven without a host may never have been told its rate and block size:
    // fall back to what the last preparation used.
    const double rate = getSampleRate() > 0.0 ? getSampleRate() : baseRate;
    // dryBuffer's length is the block size the last preparation used.
    const int block = getBlockSize() > 0 ? getBlockSize() : dryBuffer.getNumSamples();

    prepareToPlay (rate, std::max (kMinBlock, block));
    reset();
}

void OptoProcessor::snapSmoothersToParameters() noexcept
{
    const int rampSteps = static_cast<int> (std::floor (kRampSeconds * baseRate));

    // reset() sets the ramp length and ends any ramp; the values then jump to the parameters, so
    // no ramp follows preparation.
    for (auto* smoother : {&inGainSmooth, &outGainSmooth, &prOffsetSmooth, &mixSmooth})
        smoother->reset (rampSteps);

    inGainSmooth.setCurrentAndTargetValue (tb::dbToGain (inputGainRaw->load()));
    outGainSmooth.setCurrentAndTargetValue (tb::dbToGain (outputGainRaw->load()));
    prOffsetSmooth.setCurrentAndTargetValue (tb::detectorOffsetDb (peakReductionRaw->load()));
    mixSmooth.setCurrentAndTargetValue (mixWetDryRaw->load());
}

void OptoProcessor::setSmootherTargets() noexcept
{
    // An unchanged target keeps a ramp in progress: SmoothedValue ignores approximately equal values.
    inGainSmooth.setTargetValue (tb::dbToGain (inputGainRaw->load()));
    outGainSmooth.setTargetValue (tb::dbToGain (outputGainRaw->load()));
    prOffsetSmooth.setTargetValue (tb::detectorOffsetDb (peakReductionRaw->load()));
    mixSmooth.setTargetValue (mixWetDryRaw->load());
}

void OptoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const auto recover = [this]
    { recoverFromRunaway(); };
    tb::OutputGuard::Scope guard (buffer, recover);

    const int numSamples = buffer.getNumSamples();
    // maxChunk is the prepared length, zero only before prepareToPlay.
    const int maxChunk = dryBuffer.getNumSamples();

    if (numSamples == 0 || buffer.getNumChannels() == 0 || maxChunk == 0)
        return;

    // Channels beyond the first two, or beyond what was prepared, pass untouched.
    const int numChannels = std::min ({buffer.getNumChannels(), kMaxProcessedChannels, dryBuffer.getNumChannels()});

    // One stage for the whole block: every chunk shares it, and at stage 0 the cell runs at the
    // base rate.
    const int stage = osRack.selectForBlock();
    cell.setupBlock (baseRate * static_cast<double> (1 << stage), modeRaw->load());
    setSmootherTargets();

    const auto meterCoef = tb::meter::coefficient (baseRate);
    // The dry path is delayed by the rack's latency, clamped to the ring (a latency of 300 reads
    // 255). At stage 0 it is not delayed.
    const int dryDelay = stage > 0 ? juce::jlimit (0, kDryRingSize - 1, osRack.latencySamples()) : 0;

    // ASSIST records the raw host block, before the input gain.
    publishPlayHead();
    // All host channels are tapped, not only the processed ones.
    assist.recording().tap (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), numSamples);

    // A block longer than prepared runs in prepared-size chunks; per-block set-up happens once.
    float* channels[kMaxProcessedChannels] = {};

    // With 4096 prepared, 10000 samples run as chunks of 4096, 4096 and 1808.
    for (int start = 0; start < numSamples; start += maxChunk)
    {
        for (int c = 0; c < numChannels; ++c)
            channels[c] = buffer.getWritePointer (c, start);

        processChunk (channels, numChannels, std::min (maxChunk, numSamples - start), stage, dryDelay, meterCoef);
    }

    // Meters are published once, after the last chunk.
    publishMeters();
}

void OptoProcessor::processChunk (float* const* channels, int numChannels, int numSamples, int stage, int dryDelay, float meterCoef) noexcept
{
    // Input gain is applied in place before the dry copy, so dry carries the input gain too.
    applyGainAndMeasure (inGainSmooth, inMeanSquare, channels, numChannels, numSamples, meterCoef);

    for (int c = 0; c < numChannels; ++c)
        dryBuffer.copyFrom (c, 0, channels[c], numSamples);

    runCell (channels, numChannels, numSamples, stage);
    mixWithDelayedDry (channels, numChannels, numSamples, dryDelay);
    applyGainAndMeasure (outGainSmooth, outMeanSquare, channels, numChannels, numSamples, meterCoef);
}

void OptoProcessor::applyGainAndMeasure (juce::SmoothedValue<float>& gain, double& meanSquare, float* const* channels, int numChannels, int numSamples, float meterCoef) noexcept
{
    // The square sum is averaged over channels: ×0.5 for stereo.
    const float channelScale = 1.0f / static_cast<float> (numChannels);

    for (int i = 0; i < numSamples; ++i)
    {
        const float g = gain.getNextValue();
        float sumSquares = 0.0f;

        for (int c = 0; c < numChannels; ++c)
        {
            const float x = g * channels[c][i];
            channels[c][i] = x;
            sumSquares += x * x;
        }

        meanSquare = tb::meter::advance (meanSquare, meterCoef, sumSquares, channelScale);
    }
}

void OptoProcessor::runCell (float* const* channels, int numChannels, int numSamples, int stage) noexcept
{
    // The detector offset steps once per base-rate sample and holds for its oversampled frames.
    for (int i = 0; i < numSamples; ++i)
        detOffsets[static_cast<size_t> (i)] = prOffsetSmooth.getNextValue();

    auto* oversampler = osRack.oversampler (stage);

    // Without an oversampler the cell runs one frame per sample; mono passes a null right channel.
    if (oversampler == nullptr)
    {
        cell.processBlock (detOffsets.data(), numSamples, 1, channels[0], numChannels > 1 ? channels[1] : nullptr);
        return;
    }

    juce::dsp::AudioBlock<float> block (channels, static_cast<size_t> (numChannels), static_cast<size_t> (numSamples));
    auto up = oversampler->processSamplesUp (block);

    // At stage 3 the cell gets 8 oversampled frames for each base sample, each using that sample's
    // detector offset.
    cell.processBlock (detOffsets.data(), numSamples, 1 << stage, up.getChannelPointer (0), numChannels > 1 ? up.getChannelPointer (1) : nullptr);

    // Down-sampling writes the result back into the chunk's channels.
    oversampler->processSamplesDown (block);
}

void OptoProcessor::mixWithDelayedDry (float* const* channels, int numChannels, int numSamples, int dryDelay) noexcept
{
    // The mask wraps negative positions because the size is a power of two: (5 − 10) & 255 = 251.
    constexpr int mask = kDryRingSize - 1;
    float* ring = dryRing.data();

    for (int i = 0; i < numSamples; ++i)
    {
        const float wetShare = mixSmooth.getNextValue();
        const int readPos = (dryRingPos - dryDelay) & mask;

        for (int c = 0; c < numChannels; ++c)
        {
            float* channelRing = ring + c * kDryRingSize;
            // The write comes before the read, so a delay of zero mixes the current dry sample.
            channelRing[dryRingPos] = dryBuffer.getSample (c, i);
            const float dry = channelRing[readPos];
            // A linear crossfade: wetShare 0.75 gives 75% wet, 25% dry.
            channels[c][i] = wetShare * channels[c][i] + (1.0f - wetShare) * dry;
        }

        dryRingPos = (dryRingPos + 1) & mask;
    }
}

void OptoProcessor::publishMeters() noexcept
{
    grDb.store (cell.totalGrDb());
    inDb.store (tb::meter::powerDb (inMeanSquare));
    outDb.store (tb::meter::powerDb (outMeanSquare));
}

// The play head may be asked only inside processBlock (some wrappers have one only during a
// render), so the audio thread publishes what ASSIST needs from it.
void OptoProcessor::publishPlayHead() noexcept
{
    // Without a play head or position, ASSIST receives 0 bpm and an unknown transport.
    double bpm = 0.0;
    auto transport = tb::AssistEngine::Transport::unknown;

    if (auto* hostPlayHead = getPlayHead())
    {
        if (const auto position = hostPlayHead->getPosition())
        {
            bpm = position->getBpm().orFallback (0.0);
            transport = position->getIsPlaying() ? tb::AssistEngine::Transport::playing : tb::AssistEngine::Transport::stopped;
        }
    }

    assist.publishPlayHead (bpm, transport);
}

void OptoProcessor::startAssistRun()
{
    assist.start (juce::Time::getMillisecondCounterHiRes());
}

void OptoProcessor::cancelAssistRun()
{
    assist.cancel();
}

tb::AssistEngine::Poll OptoProcessor::pollAssistRun()
{
    // Each poll passes the current ASSIST settings read from the parameter state.
    return assist.poll (juce::Time::getMillisecondCounterHiRes(), tb::readAssistSettings (apvts));
}

void OptoProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    tb::writeStateBlock (apvts, destData);
}

void OptoProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    tb::readStateBlock (apvts, data, sizeInBytes);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OptoProcessor();
}
