// Whole-plug-in cost per oversampling factor: CPU seconds for 60 s of stereo 48 kHz programme
// through processBlock (meters included) at 512-sample blocks, the real-time factor, and the
// share of the oversampler alone (up and down on the same material).
#include "PluginProcessor.h"
#include "BenchSupport.h"
#include "oversampling/OsRack.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
using namespace tb::bench;

// Plain values are converted through each parameter's own range to the 0..1 value the framework
// stores. The id must name a parameter in the layout, since the pointer is not checked.
constexpr double kSeconds = 60.0;

void setPlain (OptoProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// A fresh processor for each factor. setNonRealtime(true) makes its isRenderingOffline() report
// true, and the factor is set through osRender, the render setting. peakReduction stays at 60 for
// every factor, so rows differ only in oversampling.
double runPlugin (int stage, const juce::AudioBuffer<float>& programme, int totalSamples)
{
    OptoProcessor processor;
    processor.setNonRealtime (true);
    setPlain (processor, "osRender", static_cast<float> (stage));
    setPlain (processor, "peakReduction", 60.0f);
    processor.prepareToPlay (kRate, kBlock);

    juce::AudioBuffer<float> block (2, kBlock);
    juce::MidiBuffer midi;
    const int loop = programme.getNumSamples();

    // Construction and preparation fall outside the timed span; only processBlock is measured.
    const double start = threadCpuSeconds();
    for (int pos = 0; pos < totalSamples; pos += kBlock)
    {
        // The programme repeats, because pos % loop restarts it from its beginning.
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, programme, ch, pos % loop, kBlock);
        processor.processBlock (block, midi);
    }
    return threadCpuSeconds() - start;
}

double runOversamplerOnly (int stage, const juce::AudioBuffer<float>& programme, int totalSamples)
{
    // Stage 0 is Off: no oversampler runs, so its share is zero and the rest column equals the
    // total.
    if (stage == 0)
        return 0.0;

    // An oversampler from OsRack::makeOversampler for the same channels and stage, with nothing
    // between up and down, times the resampling alone.
    auto os = tb::OsRack::makeOversampler (2, stage);
    os->initProcessing (kBlock);
    os->reset();

    juce::AudioBuffer<float> block (2, kBlock);
    const int loop = programme.getNumSamples();
    // processBlock sets ScopedNoDenormals too, so both timings run with denormals flushed.
    juce::ScopedNoDenormals noDenormals;

    const double start = threadCpuSeconds();
    for (int pos = 0; pos < totalSamples; pos += kBlock)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, programme, ch, pos % loop, kBlock);
        juce::dsp::AudioBlock<float> audio (block);
        auto up = os->processSamplesUp (audio);
        juce::ignoreUnused (up);
        os->processSamplesDown (audio);
    }
    return threadCpuSeconds() - start;
}
} // namespace

int main()
{
    // The processor is built outside any host, so the framework is initialised here first.
    juce::ScopedJuceInitialiser_GUI juce;
    const int loopSamples = static_cast<int> (kRate * 4.0);
    // Rounded down to whole blocks: at 48 kHz with 512-sample blocks, 2 880 000 samples are
    // exactly 5625 blocks.
    const int totalSamples = static_cast<int> (kRate * kSeconds) / kBlock * kBlock;
    const auto programme = makeProgramme (loopSamples);
    const double audioSeconds = totalSamples / kRate;

    std::printf ("VARELLO whole plug-in, %.0f s of stereo %.0f Hz programme, %d-sample blocks\n",
                 audioSeconds, kRate, kBlock);
    std::printf ("%-7s %14s %16s %18s %14s\n", "factor", "cpu s / 60 s", "real-time factor", "oversampler s/60s", "rest s / 60 s");

    for (int stage = 0; stage <= tb::OsRack::kMaxRenderStage; ++stage)
    {
        // Scaled to CPU seconds per 60 s of audio. A real-time factor of 60 / total means, for
        // example, that 0.5 s of CPU gives 120.
        const double total = runPlugin (stage, programme, totalSamples) * (60.0 / audioSeconds);
        const double os = runOversamplerOnly (stage, programme, totalSamples) * (60.0 / audioSeconds);
        // The label is the factor 1 << stage, so stage 3 reads "8x".
        const auto label = stage == 0 ? juce::String ("Off") : juce::String (1 << stage) + "x";
        std::printf ("%-7s %14.3f %16.1f %18.3f %14.3f\n", label.toRawUTF8(), total, 60.0 / total, os, total - os);
        std::fflush (stdout);
    }
    return 0;
}
