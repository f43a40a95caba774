// Loads the built VST3 and LV2 bundles with JUCE's own plug-in hosting, as a DAW does, and
// checks what a host sees. The reference for the audio is the direct engine as the built
// varello-render runs it, so this program needs none of the plug-in's code.
#include "HostedBundles.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace
{
using namespace tb::hosting;

// What the host's parameter list must show, in order: name, then the text at the two ends of
// the range (numbers compared by value: each format prints them its own way).
struct ExpectedParameter
{
    const char* name;
    const char* low;
    const char* high;
    bool numeric;
};

const std::vector<ExpectedParameter> expectedParameters{
    {"Input Gain", "-24", "24", true},
    {"Peak Reduction", "0", "100", true},
    {"Output Gain", "-24", "24", true},
    {"Mode", "Compress", "Limit", false},
    {"Mix", "0", "1", true},
    {"0 VU Ref", "-18 dBFS", "-30 dBFS", false},
    {"ASSIST Depth", "Mild", "Aggressive", false},
    {"Oversampling (Live)", "Off", "16x", false},
    {"Oversampling (Render)", "Off", "128x", false},
    {"Oversampling Global", "Off", "On", false},
    {"Tooltips", "Off", "On", false},
};

juce::AudioBuffer<float> makeSine (double seconds, double hz, float peak)
{
    const auto numSamples = (int) std::lround (seconds * kRate);
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = peak * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / kRate);
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, x);
    }

    return buffer;
}

double meanSquare (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    double sum = 0.0;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = start; i < start + numSamples; ++i)
            sum += (double) buffer.getSample (c, i) * buffer.getSample (c, i);

    return sum / (buffer.getNumChannels() * numSamples);
}

// The direct engine's answer for the test sine: varello-render in real-time mode (the live
// stage a playing host gets), with its summary.
struct DirectRender
{
    juce::AudioBuffer<float> input;
    juce::AudioBuffer<float> output;
    int latencySamples = -1;
    double avgGrDb = 0.0;
    juce::String error;
};

const DirectRender& directRender()
{
    static const DirectRender render = []
    {
        DirectRender r;
        r.input = makeSine (2.0, 1000.0, 0.5f);

        juce::TemporaryFile in (".wav"), out (".wav");
        {
            juce::WavAudioFormat wav;
            auto stream = in.getFile().createOutputStream();
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), kRate, 2, 32, {}, 0));

            if (writer == nullptr)
            {
                r.error = "cannot write the test sine";
                return r;
            }

            stream.release();
            writer->writeFromAudioSampleBuffer (r.input, 0, r.input.getNumSamples());
        }

        juce::ChildProcess tool;

        if (! tool.start (juce::StringArray{VARELLO_RENDER_BINARY, in.getFile().getFullPathName(), out.getFile().getFullPathName(), "--realtime", "--json", "--force"},
                          juce::ChildProcess::wantStdOut))
        {
            r.error = "cannot start varello-render";
            return r;
        }

        const auto summary = juce::JSON::parse (tool.readAllProcessOutput());

        if (tool.getExitCode() != 0 || ! summary.isObject())
        {
            r.error = "varello-render failed";
            return r;
        }

        r.latencySamples = (int) summary["latencySamples"];
        r.avgGrDb = (double) summary["avgGrDb"];

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (out.getFile().createInputStream().release(), true));

        if (reader == nullptr)
        {
            r.error = "cannot read varello-render's output";
            return r;
        }

        r.output.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&r.output, 0, r.output.getNumSamples(), 0, true, true);
        return r;
    }();

    return render;
}

class HostedPlugin : public ::testing::TestWithParam<FormatUnderTest>
{
protected:
    void SetUp() override
    {
        format = makeFormat (GetParam());
        instance = loadPlugin (*format, GetParam(), descriptions);
        ASSERT_NE (instance, nullptr);
    }

    // Everything a host lists except the bypass switch some formats add on their own.
    std::vector<juce::AudioProcessorParameter*> ownParameters() const
    {
        std::vector<juce::AudioProcessorParameter*> result;

        for (auto* parameter : instance->getParameters())
            if (parameter != instance->getBypassParameter())
                result.push_back (parameter);

        return result;
    }

    juce::AudioProcessorParameter* parameterNamed (const juce::String& name) const
    {
        for (auto* parameter : ownParameters())
            if (parameter->getName (100) == name)
                return parameter;

        return nullptr;
    }

    // Prepares as a host does; LV2 reports latency through an output port, which a plug-in
    // writes during its first run, so that format's latency is read after one block.
    void prepare()
    {
        instance->setRateAndBufferSizeDetails (kRate, kBlock);
        instance->prepareToPlay (kRate, kBlock);

        if (isLv2 (GetParam()))
            runOneBlock();
    }

    void runOneBlock() { runSilentBlock (*instance); }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};
} // namespace

TEST_P (HostedPlugin, NameAndBuses)
{
    EXPECT_EQ (descriptions[0]->name, "VARELLO");
    EXPECT_EQ (descriptions[0]->manufacturerName, "TAMBRELL");
    EXPECT_FALSE (descriptions[0]->isInstrument);
    EXPECT_EQ (instance->getName(), "VARELLO");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_DOUBLE_EQ (instance->getTailLengthSeconds(), 0.0);

    ASSERT_EQ (instance->getBusCount (true), 1);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
}

TEST_P (HostedPlugin, LayoutsOfferedByAHost)
{
    auto layoutOf = [] (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        return layout;
    };

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layoutOf (stereo, stereo)));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layoutOf (mono, stereo)));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layoutOf (juce::AudioChannelSet::create5point1(),
                                                                 juce::AudioChannelSet::create5point1())));

    // VST3 negotiates the layout with the plug-in, which takes mono. An LV2 bundle declares
    // fixed ports, the stereo pair of the default layout, so a host cannot offer it mono.
    const auto isVst3 = juce::String (GetParam().name) == "VST3";
    EXPECT_EQ (instance->checkBusesLayoutSupported (layoutOf (mono, mono)), isVst3);
}

TEST_P (HostedPlugin, ElevenParametersWithNamesAndRanges)
{
    const auto parameters = ownParameters();
    ASSERT_EQ (parameters.size(), expectedParameters.size());

    // VST3 hosts list parameters in the plug-in's order; JUCE's LV2 host lists them by URI.
    if (juce::String (GetParam().name) == "VST3")
    {
        for (size_t i = 0; i < parameters.size(); ++i)
            EXPECT_EQ (parameters[i]->getName (100), expectedParameters[i].name) << "position " << i;
    }

    for (const auto& expected : expectedParameters)
    {
        SCOPED_TRACE (expected.name);
        auto* parameter = parameterNamed (expected.name);
        ASSERT_NE (parameter, nullptr);

        const auto low = parameter->getText (0.0f, 100);
        const auto high = parameter->getText (1.0f, 100);

        if (expected.numeric)
        {
            // Reference: the range ends of the parameter table; printed with or without decimals.
            EXPECT_NEAR (low.getDoubleValue(), juce::String (expected.low).getDoubleValue(), 1e-6) << low;
            EXPECT_NEAR (high.getDoubleValue(), juce::String (expected.high).getDoubleValue(), 1e-6) << high;
        }
        else
        {
            EXPECT_EQ (low, expected.low);
            EXPECT_EQ (high, expected.high);
        }
    }

    // Defaults: 0 dB in, peak reduction 30, Compress, mix 1, live 4x, render 16x, global off.
    EXPECT_NEAR (parameterNamed ("Input Gain")->getDefaultValue(), 0.5f, 1e-6f);
    EXPECT_NEAR (parameterNamed ("Peak Reduction")->getDefaultValue(), 0.3f, 1e-6f);
    EXPECT_NEAR (parameterNamed ("Mix")->getDefaultValue(), 1.0f, 1e-6f);
    EXPECT_EQ (parameterNamed ("Mode")->getCurrentValueAsText(), "Compress");
    EXPECT_EQ (parameterNamed ("Oversampling (Live)")->getCurrentValueAsText(), "4x");
    EXPECT_EQ (parameterNamed ("Oversampling (Render)")->getCurrentValueAsText(), "16x");
    EXPECT_EQ (parameterNamed ("Oversampling Global")->getCurrentValueAsText(), "Off");
}

TEST_P (HostedPlugin, LatencyAfterPrepareIsTheLiveStages)
{
    const auto& direct = directRender();
    ASSERT_TRUE (direct.error.isEmpty()) << direct.error;
    ASSERT_GT (direct.latencySamples, 0);

    prepare();
    EXPECT_EQ (instance->getLatencySamples(), direct.latencySamples)
        << "the 4x latency the processor reports when run directly";
}

TEST_P (HostedPlugin, StateRoundTripThroughTheHost)
{
    auto* gain = parameterNamed ("Input Gain");
    auto* mode = parameterNamed ("Mode");
    ASSERT_NE (gain, nullptr);
    ASSERT_NE (mode, nullptr);
    prepare();

    juce::MemoryBlock defaults;
    instance->getStateInformation (defaults);
    ASSERT_GT (defaults.getSize(), 0u);

    // +12 dB is 0.75 of the -24..24 range; Limit is the second of two choices. A playing host
    // runs blocks between the user's change and the save, and after a load: LV2 carries
    // parameter changes both ways with the next run.
    gain->setValueNotifyingHost (0.75f);
    mode->setValueNotifyingHost (1.0f);
    runOneBlock();
    juce::MemoryBlock changed;
    instance->getStateInformation (changed);
    EXPECT_NE (changed, defaults);

    instance->setStateInformation (defaults.getData(), (int) defaults.getSize());
    runOneBlock();
    EXPECT_NEAR (gain->getValue(), 0.5f, 1e-4f);
    EXPECT_EQ (mode->getCurrentValueAsText(), "Compress");

    instance->setStateInformation (changed.getData(), (int) changed.getSize());
    runOneBlock();
    EXPECT_NEAR (gain->getValue(), 0.75f, 1e-4f);
    EXPECT_NEAR (gain->getText (gain->getValue(), 100).getDoubleValue(), 12.0, 1e-6);
    EXPECT_EQ (mode->getCurrentValueAsText(), "Limit");
}

TEST_P (HostedPlugin, SineComesOutAsFromTheDirectEngine)
{
    const auto& direct = directRender();
    ASSERT_TRUE (direct.error.isEmpty()) << direct.error;
    const auto numSamples = direct.input.getNumSamples();
    ASSERT_EQ (direct.output.getNumSamples(), numSamples);

    instance->setNonRealtime (false);
    instance->setRateAndBufferSizeDetails (kRate, kBlock);
    instance->prepareToPlay (kRate, kBlock);

    // Played as a host plays it, then shifted by the reported latency as the renderer does.
    const auto total = numSamples + direct.latencySamples + kBlock;
    juce::AudioBuffer<float> played (2, total);
    played.clear();
    played.copyFrom (0, 0, direct.input, 0, 0, numSamples);
    played.copyFrom (1, 0, direct.input, 1, 0, numSamples);
    juce::MidiBuffer midi;

    for (int start = 0; start + kBlock <= total; start += kBlock)
    {
        juce::AudioBuffer<float> block (played.getArrayOfWritePointers(), 2, start, kBlock);
        instance->processBlock (block, midi);
    }

    ASSERT_EQ (instance->getLatencySamples(), direct.latencySamples);

    // Same engine, same build of its code: the samples agree to float rounding (1e-5 absolute
    // on a 0.5 peak sine).
    float largest = 0.0f;

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            largest = juce::jmax (largest, std::abs (played.getSample (c, i + direct.latencySamples) - direct.output.getSample (c, i)));

    EXPECT_LT (largest, 1e-5f);

    // And it is compressed: over the last second the output sits well below the input (the
    // default peak reduction of 30 acts from a detector level of -17.5 dB; this sine reads -6).
    const auto lastSecond = (int) kRate;
    const auto inDb = 10.0 * std::log10 (meanSquare (direct.input, numSamples - lastSecond, lastSecond));
    const auto outDb = 10.0 * std::log10 (meanSquare (played, numSamples + direct.latencySamples - lastSecond, lastSecond));
    EXPECT_LT (outDb, inDb - 2.0);
    EXPECT_LT (direct.avgGrDb, -2.0);
}

INSTANTIATE_TEST_SUITE_P (Bundles,
                          HostedPlugin,
                          ::testing::Values (FormatUnderTest{"VST3", VARELLO_VST3_BUNDLE},
                                             FormatUnderTest{"LV2", VARELLO_LV2_BUNDLE}),
                          [] (const auto& testInfo)
                          { return std::string (testInfo.param.name); });

int main (int argc, char** argv)
{
    // The message thread of a host: plug-ins are created, prepared and asked for state on it.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
