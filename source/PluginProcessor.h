#pragma once

#include "assist/AssistEngine.h"
#include "dsp/OptoCell.h"
#include "oversampling/OsRack.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

class OptoProcessor : public juce::AudioProcessor,
                      protected tb::OsRack::Owner
{
public:
    OptoProcessor();
    ~OptoProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    const tb::OsRack& oversampling() const noexcept { return osRack; }

    juce::AudioProcessorValueTreeState apvts;

    // The longest block the chain is sized for, whatever the host announces; a longer block
    // runs in chunks of this size.
    static constexpr int kMaxPreparedBlock = 4096;

    // Meter values published once per block by the audio thread, read by the editor.
    std::atomic<float> grDb{0.0f};
    std::atomic<float> inDb{-60.0f};
    std::atomic<float> outDb{-60.0f};

    // Set by the editor once it has shown the splash for this instance; never saved.
    bool splashShown = false;

    // ASSIST run control, message thread only. The analysis runs on a worker thread: a poll
    // reports its result on a later call.
    void startAssistRun();
    void cancelAssistRun();
    tb::AssistEngine::Poll pollAssistRun();

    tb::AssistEngine assist;

protected:
    bool isRenderingOffline() const noexcept override;
    void reportLatency (int samples) override;

private:
    static constexpr int kMaxProcessedChannels = 2;
    static constexpr int kDryRingSize = 256; // per channel; a power of two for the index mask

    void recoverFromRunaway();
    void snapSmoothersToParameters() noexcept;
    void setSmootherTargets() noexcept;
    void processChunk (float* const* channels, int numChannels, int numSamples, int stage, int dryDelay, float meterCoef) noexcept;
    // Applies a smoothed gain to the processed channels and feeds a mean-square meter average.
    void applyGainAndMeasure (juce::SmoothedValue<float>& gain, double& meanSquare, float* const* channels, int numChannels, int numSamples, float meterCoef) noexcept;
    void runCell (float* const* channels, int numChannels, int numSamples, int stage) noexcept;
    void mixWithDelayedDry (float* const* channels, int numChannels, int numSamples, int dryDelay) noexcept;
    void publishMeters() noexcept;
    void publishPlayHead() noexcept;

    std::atomic<float>* inputGainRaw = nullptr;
    std::atomic<float>* peakReductionRaw = nullptr;
    std::atomic<float>* outputGainRaw = nullptr;
    std::atomic<float>* modeRaw = nullptr;
    std::atomic<float>* mixWetDryRaw = nullptr;
    std::atomic<float>* osLiveRaw = nullptr;
    std::atomic<float>* osRenderRaw = nullptr;
    std::atomic<float>* osGlobalRaw = nullptr;

    tb::OptoCell cell;
    tb::OsRack osRack;

    juce::SmoothedValue<float> inGainSmooth{1.0f};
    juce::SmoothedValue<float> outGainSmooth{1.0f};
    juce::SmoothedValue<float> prOffsetSmooth{0.0f};
    juce::SmoothedValue<float> mixSmooth{1.0f};

    juce::AudioBuffer<float> dryBuffer;
    std::vector<float> detOffsets; // one detector offset per base-rate sample of a chunk
    std::vector<float> dryRing;
    int dryRingPos = 0;

    double inMeanSquare = 0.0;
    double outMeanSquare = 0.0;
    double baseRate = 48000.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OptoProcessor)
};
