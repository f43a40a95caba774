// varello-render --assist: the options, and the built tool run over files as a user runs it.
#include "RenderOptions.h"
#include "RenderTestSupport.h"

#include "assist/AssistSettings.h"
#include "assist/OptoAssist.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tb::render;
using namespace tb::render::test;

namespace
{
constexpr double kRate = 48000.0;
// A sine of peak p has mean square p²/2: 0.14142136² / 2 = 0.01, and 10 log10 (0.01) = -20 dB.
constexpr float kMinus20DbPeak = 0.14142136f; // a sine of mean square -20 dBFS

juce::StringArray argsOf (std::initializer_list<juce::String> list)
{
    juce::StringArray args;
    for (const auto& a : list)
        args.add (a);
    return args;
}

// A missing or extra line fails the expectation, and an empty output gives an empty var instead of
// indexing an empty array, so later field checks fail rather than crash.
juce::var onlyJsonLine (const RunResult& run)
{
    const auto lines = nonEmptyLines (run.out);
    EXPECT_EQ (lines.size(), 1) << "stdout must be one JSON object: " << run.out;
    return lines.isEmpty() ? juce::var() : juce::JSON::parse (lines[0]);
}

// What the plug-in records from the first `seconds` of a buffer, analysed in this process.
tb::AssistEngine::Result analyseFirst (const juce::AudioBuffer<float>& buffer, double seconds, const tb::AssistSettings& settings)
{
    // The window is clamped to the buffer, so a file shorter than `seconds` is analysed whole; 10
    // s at 48 kHz is 480000 samples.
    const auto n = std::min (buffer.getNumSamples(), static_cast<int> (seconds * kRate));
    tb::AssistEngine::Recording recording;
    recording.sampleRate = kRate;
    for (int i = 0; i < n; ++i)
    {
        const float left = buffer.getSample (0, i);
        // A mono buffer reads channel 0 here as well, but the right value is then ignored and the
        // scale is 1. For stereo, L = R = 0.5 gives a mean of 0.5 and a mean square of 0.25.
        const float right = buffer.getSample (buffer.getNumChannels() - 1, i);
        const float scale = buffer.getNumChannels() > 1 ? 0.5f : 1.0f;
        recording.means.push_back ((left + (buffer.getNumChannels() > 1 ? right : 0.0f)) * scale);
        recording.meanSquares.push_back ((left * left + (buffer.getNumChannels() > 1 ? right * right : 0.0f)) * scale);
    }
    return tb::OptoAssist::analyse (recording.capture(), settings);
}

class AssistRunFromTheCommandLine : public ::testing::Test
{
protected:
    // Tests name files relative to the scratch folder, as in.wav, and the same path goes to
    // runRender with the arguments.
    RunResult run (std::initializer_list<juce::String> args) { return runRender (argsOf (args), scratch.path()); }

    ScratchFolder scratch;
};
} // namespace

TEST (AssistOptions, ParsesInputAloneOrInputAndOutputWithApply)
{
    struct Row
    {
        juce::StringArray args;
        const char* error; // part of the message, or nullptr when accepted
        bool apply;
    };
    const Row rows[] = {
        {argsOf ({"--assist", "in.wav"}), nullptr, false},
        {argsOf ({"in.wav", "--json", "--assist", "--set", "assistDepth=2"}), nullptr, false},
        {argsOf ({"--assist", "--apply", "in.wav", "out.wav", "--force"}), nullptr, true},
        {argsOf ({"--assist"}), "--assist needs INPUT", false},
        {argsOf ({"--assist", "in.wav", "out.wav"}), "--apply", false},
        {argsOf ({"--apply", "in.wav", "out.wav"}), "use it with --assist", false},
        {argsOf ({"--assist", "--apply", "in.wav"}), "both INPUT and OUTPUT", false},
        {argsOf ({"--assist", "--apply"}), "needs INPUT and OUTPUT", false},
        {argsOf ({"--assist", "in.wav", "--plot", "p.png"}), "--plot", false},
        {argsOf ({"--assist", "--apply", "a.wav", "b.wav", "c.wav"}), "too many", false},
    };

    for (const auto& row : rows)
    {
        const auto parsed = parseArguments (row.args);
        SCOPED_TRACE (row.args.joinIntoString (" "));

        // Every accepted row names in.wav as input, and an output path is expected only when
        // --apply is parsed.
        if (row.error == nullptr)
        {
            ASSERT_TRUE (parsed.error.isEmpty()) << parsed.error;
            EXPECT_TRUE (parsed.options.assist);
            EXPECT_EQ (parsed.options.apply, row.apply);
            EXPECT_EQ (parsed.options.inputPath, "in.wav");
            EXPECT_EQ (parsed.options.outputPath, row.apply ? "out.wav" : "");
        }
        else
        {
            // A refused row is matched on a fragment of the message only, so rewording the rest
            // does not break it.
            EXPECT_TRUE (parsed.error.contains (row.error)) << parsed.error;
        }
    }
    EXPECT_TRUE (usageText().contains ("--assist"));
}

// The tool listens to the file's first 10 s, as a run without a host tempo does, and proposes
// what the plug-in would: the same analysis of the same recording. The louder end of the file
// lies beyond the run and changes nothing.
TEST_F (AssistRunFromTheCommandLine, ProposesWhatThePlugInWouldFromTheFirstTenSeconds)
{
    // Twelve seconds of stereo 1 kHz sine at -20 dB mean square; the gain of 4 (+12 dB) covers
    // 10.5 s to the end, outside the ten-second window the tool analyses.
    auto audio = makeSine (2, kRate, 12.0, 1000.0, kMinus20DbPeak);
    audio.applyGain (static_cast<int> (10.5 * kRate), static_cast<int> (1.5 * kRate), 4.0f);
    writeAudio (scratch.file ("in.wav"), audio, {kRate, 32});

    struct Row
    {
        juce::StringArray sets;
        float expectedInputGainDb;
    };
    // vuRef=2 lowers the proposed gain by 6 dB, from -1.0103 to -7.0103, as the reference moves
    // from -18 to -24 dBFS.
    const Row rows[] = {
        {{}, -1.0103f},
        {argsOf ({"--set", "vuRef=2"}), -7.0103f},                                                  // 0 VU at -24 dBFS
        {argsOf ({"--set", "inputGain=6", "--set", "assistDepth=2", "--set", "mode=1"}), -1.0103f}, // recorded before the gain
    };

    for (const auto& row : rows)
    {
        auto args = argsOf ({"--assist", "--json", "in.wav"});
        args.addArray (row.sets);
        // runRender takes the StringArray directly because the arguments grow per row and no
        // longer fit run's brace list.
        const auto r = runRender (args, scratch.path());
        SCOPED_TRACE (args.joinIntoString (" "));
        ASSERT_EQ (r.exitCode, 0) << r.err;
        EXPECT_TRUE (r.err.isEmpty()) << r.err;

        const auto json = onlyJsonLine (r);
        auto* object = json.getDynamicObject();
        ASSERT_NE (object, nullptr);
        juce::StringArray keys;
        for (const auto& property : object->getProperties())
            keys.add (property.name.toString());
        // StringArray equality checks the exact keys in their order, so an added, missing or
        // reordered field fails.
        EXPECT_EQ (keys, (juce::StringArray{"status", "inputGainDb", "outputGainDb", "peakReduction", "inputClamped", "peakReductionAtMax", "reachedGrDb"}));

        tb::AssistSettings settings;
        // These settings mirror each row's --set values: vuRef=2 means a -24 dB reference,
        // assistDepth=2 a 6 dB target, mode=1 the limit flag, and inputGain=6 a 6 dB input gain.
        settings.vuRefDb = row.sets.contains ("vuRef=2") ? -24.0 : -18.0;
        settings.inputGainDb = row.sets.contains ("inputGain=6") ? 6.0f : 0.0f;
        settings.targetGrDb = row.sets.contains ("assistDepth=2") ? 6.0f : 4.0f;
        settings.limit = row.sets.contains ("mode=1");
        const auto expected = analyseFirst (audio, 10.0, settings);

        EXPECT_EQ ((int) json["status"], 0);
        // The first check pins the absolute value; the second ties the tool to the in-process
        // analysis of the same ten seconds.
        EXPECT_NEAR ((double) json["inputGainDb"], row.expectedInputGainDb, 0.02);
        EXPECT_NEAR ((double) json["inputGainDb"], expected.inputGainDb, 1.0e-4);
        EXPECT_NEAR ((double) json["peakReduction"], expected.peakReduction, 1.0e-4);
        EXPECT_NEAR ((double) json["outputGainDb"], expected.outputGainDb, 1.0e-4);
        EXPECT_NEAR ((double) json["reachedGrDb"], expected.reachedGrDb, 1.0e-4);
        // The reduction reached must land within 0.3 dB of the target depth: 4 dB by default, 6 dB
        // with assistDepth=2.
        EXPECT_NEAR ((double) json["reachedGrDb"], settings.targetGrDb, 0.3);
        EXPECT_FALSE ((bool) json["inputClamped"]);
        EXPECT_FALSE ((bool) json["peakReductionAtMax"]);
    }

    // In text: the three values a user turns the knobs to, two decimals each.
    const auto text = run ({"--assist", "in.wav"});
    ASSERT_EQ (text.exitCode, 0) << text.err;
    const auto expected = analyseFirst (audio, 10.0, tb::AssistSettings{});
    // Each value is matched as juce::String with two decimals after its padded label, which is
    // also the precision a user enters.
    EXPECT_TRUE (text.out.contains ("inputGain      " + juce::String (expected.inputGainDb, 2) + " dB")) << text.out;
    EXPECT_TRUE (text.out.contains ("peakReduction  " + juce::String (expected.peakReduction, 2) + "\n")) << text.out;
    EXPECT_TRUE (text.out.contains ("outputGain     " + juce::String (expected.outputGainDb, 2) + " dB")) << text.out;
}

// A file shorter than the run is analysed as a run that stalled: what it holds, if a second or
// more. A quiet file notes the clamped input gain.
TEST_F (AssistRunFromTheCommandLine, ShortFileIsAnalysedAsItIs)
{
    // Peak 0.0056 gives a mean square of 0.0056² / 2 ≈ 1.57e-5, about -48 dBFS; the proposal stops
    // at 24.00 dB and a note line says so.
    const auto audio = makeSine (1, kRate, 3.0, 1000.0, 0.0056f); // -48 dBFS mean square: wants +27 dB
    writeAudio (scratch.file ("quiet.wav"), audio, {kRate, 32});

    const auto r = run ({"--assist", "quiet.wav"});
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_TRUE (r.out.contains ("inputGain      24.00 dB")) << r.out;
    EXPECT_TRUE (r.out.contains ("note           input trim clamped at the knob end")) << r.out;
}

// Failures end with one line and a non-zero exit; with --apply nothing is written.
TEST_F (AssistRunFromTheCommandLine, FailuresWriteNothing)
{
    // Silence is three seconds long, so it is refused for its level and not for its length;
    // short.wav's 0.5 s of loud sine is refused for its length alone.
    juce::AudioBuffer<float> silence (2, static_cast<int> (3 * kRate));
    silence.clear();
    writeAudio (scratch.file ("silent.wav"), silence, {kRate, 24});
    writeAudio (scratch.file ("short.wav"), makeSine (2, kRate, 0.5, 1000.0, 0.3f), {kRate, 24});
    auto clipped = makeSine (2, kRate, 3.0, 1000.0, 0.03f);
    // One right-channel sample at -0.9995 must count as clipping, while below.wav's -0.998 at the
    // same spot must not; the threshold lies between those magnitudes.
    clipped.setSample (1, static_cast<int> (2.5 * kRate), -0.9995f);
    writeAudio (scratch.file ("clipped.wav"), clipped, {kRate, 32});
    auto justBelow = clipped;
    justBelow.setSample (1, static_cast<int> (2.5 * kRate), -0.998f);
    writeAudio (scratch.file ("below.wav"), justBelow, {kRate, 32});

    struct Row
    {
        const char* input;
        const char* messagePart;
    };
    const Row rows[] = {
        {"silent.wav", "ASSIST: no signal (below -50 dBFS)"},
        {"short.wav", "less than one second"},
        {"clipped.wav", "ASSIST: input clipping during capture"},
    };

    // The listing is taken once, and every failing run, with or without --apply, must leave it
    // unchanged.
    const auto before = scratch.listing();

    for (const auto& row : rows)
        for (const bool apply : {false, true})
        {
            auto args = argsOf ({"--assist", row.input});
            if (apply)
                args.addArray (argsOf ({"--apply", "out.wav"}));
            const auto r = runRender (args, scratch.path());
            SCOPED_TRACE (args.joinIntoString (" "));

            // A failure gives a non-zero exit, nothing on stdout and exactly one stderr line with
            // the tool's prefix.
            EXPECT_NE (r.exitCode, 0);
            EXPECT_TRUE (r.out.isEmpty()) << r.out;
            const auto lines = nonEmptyLines (r.err);
            ASSERT_EQ (lines.size(), 1) << r.err;
            EXPECT_TRUE (lines[0].startsWith ("varello-render: ")) << lines[0];
            EXPECT_TRUE (lines[0].contains (row.messagePart)) << lines[0];
            EXPECT_EQ (scratch.listing(), before) << "nothing may be written";
        }

    // The near-full-scale sample passes, confirming the clipping check is not simply any value
    // close to 1.
    EXPECT_EQ (run ({"--assist", "below.wav"}).exitCode, 0);
}

// --apply renders with the proposal exactly as a render given those three values (at the two
// decimals the page sends back) would.
TEST_F (AssistRunFromTheCommandLine, ApplyRendersWithTheProposal)
{
    writeAudio (scratch.file ("in.wav"), makeSine (2, kRate, 2.0, 440.0, kMinus20DbPeak), {kRate, 24});

    // osRender=1 must show up as oversampling 2 in the render object that --apply adds to the
    // JSON.
    const auto applied = run ({"--assist", "--apply", "--json", "--set", "osRender=1", "in.wav", "applied.wav"});
    ASSERT_EQ (applied.exitCode, 0) << applied.err;
    const auto json = onlyJsonLine (applied);
    const auto& render = json["render"];
    ASSERT_TRUE (render.isObject()) << applied.out;
    EXPECT_EQ (render["output"].toString(), scratch.file ("applied.wav").getFullPathName());
    EXPECT_EQ ((int) render["oversampling"], 2);

    // Rounding each proposal to two decimals reproduces what a user would type, so the plain
    // render is given the same settings.
    const auto twoDecimals = [&json] (const char* key)
    { return juce::String ((double) json[key], 2); };
    const auto plain = run ({"--set", "osRender=1", "--set", "inputGain=" + twoDecimals ("inputGainDb"), "--set", "peakReduction=" + twoDecimals ("peakReduction"), "--set", "outputGain=" + twoDecimals ("outputGainDb"), "in.wav", "plain.wav"});
    ASSERT_EQ (plain.exitCode, 0) << plain.err;

    const auto a = readAudio (scratch.file ("applied.wav"));
    const auto b = readAudio (scratch.file ("plain.wav"));
    // The two files must match sample for sample; ASSERT stops at the first difference and prints
    // its channel and index.
    ASSERT_EQ (a.length, b.length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.samples.getNumSamples(); ++i)
            ASSERT_EQ (a.samples.getSample (c, i), b.samples.getSample (c, i)) << c << " " << i;

    // In text: the proposal, then the render summary.
    const auto text = run ({"--assist", "--apply", "--set", "osRender=1", "in.wav", "applied.wav", "--force"});
    ASSERT_EQ (text.exitCode, 0) << text.err;
    // In text mode the proposal's inputGain line comes before the render summary's output line.
    EXPECT_LT (text.out.indexOf ("inputGain"), text.out.indexOf ("output         ")) << text.out;
}
