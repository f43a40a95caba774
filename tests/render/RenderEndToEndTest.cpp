// Runs the built varello-render the way a user does and checks the files it leaves.
#include "RenderTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

using namespace tb::render::test;

namespace
{
// Sample rate of the files written here, except where a case gives its own.
constexpr double kRate = 48000.0;

// Copies the listed strings in order into the StringArray that runRender quotes one by one.
juce::StringArray argsOf (std::initializer_list<juce::String> list)
{
    juce::StringArray args;

    for (const auto& a : list)
        args.add (a);

    return args;
}

// With --json the tool must print exactly one non-empty line on stdout. A wrong count fails the
// check, but the first line is still parsed.
juce::var parseJsonLine (const RunResult& run)
{
    const auto lines = nonEmptyLines (run.out);
    EXPECT_EQ (lines.size(), 1) << "stdout must be one JSON object: " << run.out;
    return juce::JSON::parse (lines[0]);
}

// Index of the largest absolute sample. A later sample replaces the best only if it is strictly
// larger, so ties keep the earliest, and a silent or empty channel gives 0.
int indexOfPeak (const juce::AudioBuffer<float>& buffer, int channel)
{
    int best = 0;

    for (int i = 1; i < buffer.getNumSamples(); ++i)
        if (std::abs (buffer.getSample (channel, i)) > std::abs (buffer.getSample (channel, best)))
            best = i;

    return best;
}

// Largest absolute sample difference over every channel and sample. b is read with a's sizes, so
// it needs at least as many channels and samples.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = juce::jmax (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));

    return largest;
}

// Each test gets a fresh ScratchFolder, which is the working folder of every run, so relative
// names in the arguments resolve inside it.
class RenderRun : public ::testing::Test
{
protected:
    // onTerminal runs the tool behind a pseudo-terminal, which decides whether a progress bar may
    // be drawn.
    RunResult run (std::initializer_list<juce::String> args, bool onTerminal = false)
    {
        return runRender (argsOf (args), scratch.path(), onTerminal);
    }

    // Success means exit code 0 and nothing at all on stderr.
    static void expectSuccess (const RunResult& r)
    {
        EXPECT_EQ (r.exitCode, 0) << r.err;
        EXPECT_TRUE (r.err.isEmpty()) << r.err;
    }

    ScratchFolder scratch;
};
} // namespace

TEST_F (RenderRun, OutputKeepsRateChannelsDepthAndLength)
{
    struct Case
    {
        const char* input;
        const char* output;
        double rate;
        int channels;
        int inputBits; // as written; 32 in WAV is float
        // Bit depth read back from the output file, compared with what the input was written with.
        int outputBits;
        bool outputFloat;
    };

    // The output format follows the output's extension, and its depth follows the input. The Ogg
    // rows differ: an Ogg output reads back as 16 bit yet float, and a float Ogg input written to
    // WAV becomes 32-bit float.
    const std::vector<Case> cases{
        {"a.wav", "a-out.wav", 44100.0, 2, 16, 16, false},
        {"b.wav", "b-out.wav", 48000.0, 1, 24, 24, false},
        {"c.wav", "c-out.wav", 96000.0, 2, 32, 32, true},
        {"d.aiff", "d-out.aiff", 48000.0, 2, 24, 24, false},
        {"e.flac", "e-out.flac", 44100.0, 2, 24, 24, false},
        {"f.flac", "f-out.wav", 48000.0, 1, 16, 16, false},
        {"g.wav", "g-out.flac", 88200.0, 2, 16, 16, false},
        {"h.ogg", "h-out.ogg", 48000.0, 2, 32, 16, true}, // decoded Vorbis reads as float
        {"i.ogg", "i-out.wav", 44100.0, 1, 32, 32, true}, // float input: float WAV
    };

    for (const auto& c : cases)
    {
        // Labels every failure with its file pair, since one loop covers all nine cases.
        SCOPED_TRACE (c.input + juce::String (" -> ") + c.output);
        // 0.7 s: not a whole number of 512-sample blocks.
        writeAudio (scratch.file (c.input), makeSine (c.channels, c.rate, 0.7, 440.0, 0.5f), {c.rate, c.inputBits});
        // Read back from the file rather than taken from the buffer, so both lengths compared
        // below come from decoded files.
        const auto in = readAudio (scratch.file (c.input));
        ASSERT_GT (in.length, 0);

        // osRender=2 means 4x oversampling, as stage n gives 1 << n.
        expectSuccess (run ({c.input, c.output, "--set", "osRender=2"}));
        const auto out = readAudio (scratch.file (c.output));
        EXPECT_EQ (out.sampleRate, c.rate);
        EXPECT_EQ (out.samples.getNumChannels(), c.channels);
        EXPECT_EQ (out.bitsPerSample, c.outputBits);
        EXPECT_EQ (out.isFloat, c.outputFloat);
        // Equal lengths mean the removed latency neither trimmed nor padded the end.
        EXPECT_EQ (out.length, in.length);
    }
}

TEST_F (RenderRun, ClickKeepsItsIndexAtEveryStage)
{
    // A click at sample 12000 comes out at sample 12000: the tool drops the latency the
    // processor reports. Dry only (mix 0) it is the same sample exactly; fully wet the
    // processed click still peaks there.
    constexpr int kClickAt = 12000;
    constexpr float kClick = 0.5f;
    // 24000 samples, half a second at 48 kHz, silent except one sample of 0.5 at index 12000 in
    // both channels.
    juce::AudioBuffer<float> click (2, 24000);
    click.clear();
    click.setSample (0, kClickAt, kClick);
    click.setSample (1, kClickAt, kClick);
    // Written as 32-bit float, which stores 0.5 exactly, so the dry output can be compared within
    // 1e-6.
    writeAudio (scratch.file ("click.wav"), click, {kRate, 32});

    struct Case
    {
        bool realtime;
        int stage;
    };

    // Render stages 0 to 7 and live stages 0 to 4, each run dry and fully wet: 26 renders in all.
    std::vector<Case> cases;

    for (int stage = 0; stage <= 7; ++stage)
        cases.push_back ({false, stage});

    for (int stage = 0; stage <= 4; ++stage)
        cases.push_back ({true, stage});

    for (const auto& c : cases)
    {
        for (auto mix : {"0", "1"})
        {
            SCOPED_TRACE ((c.realtime ? "live stage " : "render stage ") + juce::String (c.stage) + ", mix " + mix);
            const auto stageSetting = (c.realtime ? "osLive=" : "osRender=") + juce::String (c.stage);
            // --force because every run writes over the same out.wav.
            auto args = argsOf ({"click.wav", "out.wav", "--force", "--json", "--set", stageSetting, "--set", juce::String ("mixWetDry=") + mix});

            // --realtime makes the tool take osLive instead of osRender, so the stage set here is
            // the one reported.
            if (c.realtime)
                args.add ("--realtime");

            const auto r = runRender (args, scratch.path());
            expectSuccess (r);
            const auto summary = parseJsonLine (r);
            // Stage n means 2^n times oversampling, so stage 3 must report 8. Stage 0 must report
            // no latency and every higher stage some.
            EXPECT_EQ ((int) summary["oversampling"], 1 << c.stage);
            EXPECT_EQ ((int) summary["latencySamples"] > 0, c.stage > 0) << "the compensation must have had work to do";

            const auto out = readAudio (scratch.file ("out.wav"));
            // Length must match, or the peak indices below would compare different timelines.
            ASSERT_EQ (out.length, click.getNumSamples());

            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (indexOfPeak (out.samples, ch), kClickAt) << "channel " << ch;

            // Only the dry mix must reproduce the input; the wet click merely has to peak at the
            // same index.
            if (juce::String (mix) == "0")
            {
                EXPECT_LT (largestDifference (out.samples, click), 1e-6f) << "the dry path is the input, aligned";
            }
        }
    }
}

TEST_F (RenderRun, BlockSizeDoesNotChangeTheOutput)
{
    // The same file in blocks of 1, 7 (shorter than the 16x latency: dropped over several
    // blocks), 100 and 4096 samples gives the samples of the default 512.
    auto programme = makeSine (2, kRate, 0.6, 1000.0, 0.9f);
    // A gain ramp from 0.05 to 1, so the level keeps changing and any state carried between blocks
    // differs from block to block.
    programme.applyGainRamp (0, programme.getNumSamples(), 0.05f, 1.0f);
    writeAudio (scratch.file ("in.wav"), programme, {kRate, 32});

    // The reference uses the default block of 512 and the default render stage.
    expectSuccess (run ({"in.wav", "ref.wav"}));
    const auto reference = readAudio (scratch.file ("ref.wav"));

    for (auto block : {"1", "7", "100", "4096"})
    {
        SCOPED_TRACE (juce::String ("block ") + block);
        // --force overwrites the out.wav left by the previous block size.
        expectSuccess (run ({"in.wav", "out.wav", "--force", "--block", block}));
        const auto out = readAudio (scratch.file ("out.wav"));
        ASSERT_EQ (out.length, reference.length);
        EXPECT_LT (largestDifference (out.samples, reference.samples), 1e-6f);
    }
}

TEST_F (RenderRun, JsonSummary)
{
    // A full-scale 1 kHz sine: mean square 0.5, so the input level is 10 log10 (0.5) = -3.01 dB.
    writeAudio (scratch.file ("loud.wav"), makeSine (2, kRate, 2.0, 1000.0, 1.0f), {kRate, 32});

    // osRender=0 renders without oversampling, which is why latency must be 0 below.
    const auto r = run ({"loud.wav", "out.wav", "--json", "--set", "osRender=0"});
    expectSuccess (r);
    // Numbers are written short: rounded, not with every binary digit of a double.
    EXPECT_FALSE (std::regex_search (r.out.toStdString(), std::regex ("\\.[0-9]{7,}"))) << r.out;
    const auto summary = parseJsonLine (r);
    auto* object = summary.getDynamicObject();
    ASSERT_NE (object, nullptr) << r.out;

    juce::StringArray keys;

    for (const auto& property : object->getProperties())
        keys.add (property.name.toString());

    // StringArray comparison goes element by element, so the order of the keys is checked too.
    const juce::StringArray expected{"input", "output", "sampleRate", "channels", "seconds", "oversampling", "latencySamples", "inputDb", "outputDb", "avgGrDb", "maxGrDb", "realtimeFactor", "clamped"};
    EXPECT_EQ (keys, expected);

    // Paths come back absolute, resolved against the working folder.
    EXPECT_EQ (summary["input"].toString(), scratch.file ("loud.wav").getFullPathName());
    EXPECT_EQ (summary["output"].toString(), scratch.file ("out.wav").getFullPathName());
    EXPECT_EQ ((double) summary["sampleRate"], kRate);
    EXPECT_EQ ((int) summary["channels"], 2);
    EXPECT_NEAR ((double) summary["seconds"], 2.0, 1e-6);
    EXPECT_EQ ((int) summary["oversampling"], 1);
    EXPECT_EQ ((int) summary["latencySamples"], 0);
    EXPECT_NEAR ((double) summary["inputDb"], -3.01, 0.01);
    EXPECT_LT ((double) summary["outputDb"], (double) summary["inputDb"]);
    // Compressed: several dB on average, the deepest value at least as deep, above the 40 dB floor.
    EXPECT_LT ((double) summary["avgGrDb"], -3.0);
    EXPECT_LE ((double) summary["maxGrDb"], (double) summary["avgGrDb"]);
    EXPECT_GT ((double) summary["maxGrDb"], -45.0);
    EXPECT_GT ((double) summary["realtimeFactor"], 0.0);
    EXPECT_EQ (summary["clamped"].size(), 0);

    // Default offline choice is osRender (16x); --realtime takes osLive (4x).
    const auto offline = parseJsonLine (run ({"loud.wav", "out.wav", "--json", "--force"}));
    EXPECT_EQ ((int) offline["oversampling"], 16);
    const auto live = parseJsonLine (run ({"loud.wav", "out.wav", "--json", "--force", "--realtime"}));
    EXPECT_EQ ((int) live["oversampling"], 4);
    // Without osRender or osLive set, the defaults apply, and the 16x render reports more latency
    // than the 4x live run.
    EXPECT_GT ((int) live["latencySamples"], 0);
    EXPECT_GT ((int) offline["latencySamples"], (int) live["latencySamples"]);
}

TEST_F (RenderRun, QuietInputIsNotReduced)
{
    // Peak reduction 0 puts the knee at a detector level of -4 dB: a -40 dBFS sine stays below it.
    writeAudio (scratch.file ("quiet.wav"), makeSine (2, kRate, 1.0, 1000.0, 0.01f), {kRate, 24});
    // peakReduction=0 is set explicitly so the knee sits where the comment above places it.
    const auto summary = parseJsonLine (run ({"quiet.wav", "out.wav", "--json", "--set", "peakReduction=0"}));
    // Less than 0.01 dB of reduction at its deepest point.
    EXPECT_GT ((double) summary["maxGrDb"], -0.01);
    // A peak of 0.01 is -40 dBFS, and a sine's mean square is half its peak squared, so the input
    // level is -40 - 3.01 = -43.01 dB.
    EXPECT_NEAR ((double) summary["inputDb"], -43.01, 0.02);
}

TEST_F (RenderRun, ClampedValuesAreReported)
{
    writeAudio (scratch.file ("in.wav"), makeSine (1, kRate, 0.2, 440.0, 0.1f), {kRate, 16});

    // Only inputGain=30 lies outside its range, whose top is 24, so exactly one entry appears.
    // osRender=2 and mode=1 are in range and not listed.
    const auto summary = parseJsonLine (run ({"in.wav", "out.wav", "--json", "--set", "inputGain=30", "--set", "osRender=2", "--set", "mode=1"}));
    ASSERT_EQ (summary["clamped"].size(), 1);
    EXPECT_EQ (summary["clamped"][0]["id"].toString(), "inputGain");
    EXPECT_EQ ((double) summary["clamped"][0]["requested"], 30.0);
    EXPECT_EQ ((double) summary["clamped"][0]["applied"], 24.0);

    // Without --json the report is text. osRender=12 clamps to the top stage 7, so oversampling is
    // 1 << 7 = 128x.
    const auto text = run ({"in.wav", "out.wav", "--force", "--set", "osRender=12"});
    expectSuccess (text);
    EXPECT_TRUE (text.out.contains ("clamped        osRender 12 to 7")) << text.out;
    EXPECT_TRUE (text.out.contains ("oversampling   128x (render)")) << text.out;
}

TEST_F (RenderRun, ExistingOutputNeedsForce)
{
    writeAudio (scratch.file ("in.wav"), makeSine (2, kRate, 0.3, 440.0, 0.5f), {kRate, 24});
    scratch.file ("out.wav").replaceWithText ("precious");
    scratch.file ("plot.png").replaceWithText ("also precious");

    // Two refusals: an existing OUTPUT, and a new OUTPUT with an existing plot. In neither may any
    // file be changed or created.
    for (const auto& args : {argsOf ({"in.wav", "out.wav"}), argsOf ({"in.wav", "new.wav", "--plot", "plot.png"})})
    {
        const auto refused = runRender (args, scratch.path());
        EXPECT_NE (refused.exitCode, 0);
        EXPECT_EQ (nonEmptyLines (refused.err).size(), 1) << refused.err;
        EXPECT_TRUE (refused.err.contains ("--force")) << refused.err;
        EXPECT_EQ (scratch.file ("out.wav").loadFileAsString(), "precious");
        EXPECT_EQ (scratch.file ("plot.png").loadFileAsString(), "also precious");
        EXPECT_FALSE (scratch.file ("new.wav").exists());
    }

    expectSuccess (run ({"in.wav", "out.wav", "--force", "--plot", "plot.png"}));
    // 0.3 s at 48 kHz is 14400 samples.
    EXPECT_EQ (readAudio (scratch.file ("out.wav")).length, 14400);
    // With --force the text file at plot.png is replaced by an image that loads.
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (scratch.file ("plot.png")).isValid());
}

TEST_F (RenderRun, RefusalsPrintOneLineAndWriteNothing)
{
    writeAudio (scratch.file ("in.wav"), makeSine (2, kRate, 0.2, 440.0, 0.5f), {kRate, 16});
    writeAudio (scratch.file ("float.wav"), makeSine (2, kRate, 0.2, 440.0, 0.5f), {kRate, 32});
    writeAudio (scratch.file ("three.wav"), juce::AudioBuffer<float> (3, 4800), {kRate, 16});
    scratch.file ("garbage.wav").replaceWithText ("RIFF but not really");
    scratch.file ("notes.txt").replaceWithText ("hello");
    scratch.file ("taken.wav").replaceWithText ("taken");
    scratch.file ("taken.png").replaceWithText ("taken");
    scratch.file ("sub").createDirectory();

    struct Case
    {
        juce::StringArray args;
        const char* messagePart;
    };

    // Each case gives the arguments and a fragment its one-line refusal must contain.
    // sub/../in.wav must still count as the INPUT, even with --force.
    const std::vector<Case> cases{
        {argsOf ({"absent.wav", "out.wav"}), "does not exist"},
        {argsOf ({"garbage.wav", "out.wav"}), "not a readable WAV"},
        {argsOf ({"sub", "out.wav"}), "folder"},
        {argsOf ({"notes.txt", "out.wav"}), "unknown format of INPUT"},
        {argsOf ({"in.wav", "out.mp4"}), "unknown format of OUTPUT"},
        {argsOf ({"--set", "volume=3", "in.wav", "out.wav"}), "unknown parameter ID 'volume'"},
        {argsOf ({"--set", "inputGain=loud", "in.wav", "out.wav"}), "not a number"},
        {argsOf ({"--block", "0", "in.wav", "out.wav"}), "at least 1"},
        {argsOf ({"--block", "-64", "in.wav", "out.wav"}), "at least 1"},
        {argsOf ({"in.wav", "in.wav"}), "must not be the INPUT"},
        {argsOf ({"in.wav", "sub/../in.wav", "--force"}), "must not be the INPUT"},
        {argsOf ({"in.wav", "taken.wav"}), "--force"},
        {argsOf ({"in.wav", "out.wav", "--plot", "taken.png"}), "--force"},
        {argsOf ({"in.wav", "out.wav", "--plot", "out.png", "--plot", "sub"}), ".png"},
        {argsOf ({"in.wav", "missing/out.wav"}), "does not exist"},
        {argsOf ({"in.wav"}), "both INPUT and OUTPUT"},
        {argsOf ({"--loud", "in.wav", "out.wav"}), "unknown option"},
        {argsOf ({"float.wav", "out.flac"}), "cannot store"},
        {argsOf ({"float.wav", "out.aiff"}), "cannot store"},
        {argsOf ({"three.wav", "out.wav"}), "3 channels"},
    };

    // Folder listing before any refusal. After every case it must be unchanged, so no refusal
    // leaves a partial file behind.
    const auto before = scratch.listing();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto r = runRender (c.args, scratch.path());
        EXPECT_NE (r.exitCode, 0);
        // A refusal prints nothing on stdout; its single line goes to stderr, prefixed with the
        // tool's name.
        EXPECT_TRUE (r.out.isEmpty()) << r.out;
        const auto lines = nonEmptyLines (r.err);
        ASSERT_EQ (lines.size(), 1) << r.err;
        EXPECT_TRUE (lines[0].startsWith ("varello-render: ")) << lines[0];
        EXPECT_TRUE (lines[0].contains (c.messagePart)) << lines[0];
        EXPECT_EQ (scratch.listing(), before) << "nothing may be written";
    }
}

TEST_F (RenderRun, DemoWithoutFiles)
{
    // With no arguments at all the tool runs its demo, writing exactly three files into the
    // working folder.
    const auto first = run ({});
    expectSuccess (first);
    EXPECT_TRUE (first.out.contains ("built-in demo")) << first.out;

    const juce::StringArray files{"varello-demo-input.wav", "varello-demo-output.wav", "varello-demo.png"};
    EXPECT_EQ (scratch.listing(), files);

    for (const auto& name : files)
        EXPECT_TRUE (first.out.contains (scratch.file (name).getFullPathName())) << name;

    const auto in = readAudio (scratch.file ("varello-demo-input.wav"));
    const auto out = readAudio (scratch.file ("varello-demo-output.wav"));
    EXPECT_EQ (in.sampleRate, 48000.0);
    EXPECT_EQ (in.samples.getNumChannels(), 2);
    // The demo input lasts exactly 8 s: 384000 samples at 48 kHz.
    EXPECT_NEAR ((double) in.length / in.sampleRate, 8.0, 1e-9);
    EXPECT_EQ (out.length, in.length);
    EXPECT_EQ (out.bitsPerSample, in.bitsPerSample);

    // The demo rewrites its own files on every run; with --json the note goes to stderr.
    const auto again = run ({"--json"});
    EXPECT_EQ (again.exitCode, 0) << again.err;
    EXPECT_TRUE (again.err.contains ("built-in demo"));
    // stdout still holds a single JSON line, since the demo note moved to stderr.
    const auto summary = parseJsonLine (again);
    EXPECT_EQ (summary["output"].toString(), scratch.file ("varello-demo-output.wav").getFullPathName());
    EXPECT_LT ((double) summary["maxGrDb"], -3.0) << "the demo's loud bars drive the cell";
}

TEST_F (RenderRun, PlotDrawsBothLevelsAndTheReduction)
{
    auto programme = makeSine (2, kRate, 3.0, 1000.0, 0.05f);
    // Samples 48000 to 95999, the second of the three seconds, are 20 times louder: a peak of 0.05
    // becomes 1.0.
    programme.applyGain (0, 48000, 48000, 20.0f); // loud middle second: the cell pulls in
    writeAudio (scratch.file ("in.wav"), programme, {kRate, 24});

    expectSuccess (run ({"in.wav", "out.wav", "--plot", "levels.png", "--set", "osRender=0"}));
    const auto image = juce::ImageFileFormat::loadFrom (scratch.file ("levels.png"));
    ASSERT_TRUE (image.isValid());
    // The plot must be exactly 1200 by 640 pixels whatever the input length.
    EXPECT_EQ (image.getWidth(), 1200);
    EXPECT_EQ (image.getHeight(), 640);

    // Rows of column x drawn in (nearly) the given colour. The 1.5 px lines are antialiased: a
    // line's centre pixel carries at least 3/4 of its colour, about 80 away from it over the
    // panel; the curves' colours lie more than 95 apart.
    auto rowsNear = [&image] (juce::Colour colour, int x)
    {
        // Row indices of column x whose colour lies near the given one, top to bottom.
        std::vector<int> rows;

        for (int y = 0; y < image.getHeight(); ++y)
        {
            const auto p = image.getPixelAt (x, y);
            const auto distance = std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen())
                + std::abs (p.getBlue() - colour.getBlue());

            // The distance is the sum of the red, green and blue differences. A threshold of 90
            // lies between a line centre's 80 and the 95 that separates the curves.
            if (distance < 90)
                rows.push_back (y);
        }

        return rows;
    };

    // Number of columns holding at least one pixel near the colour.
    auto columnsShowing = [&] (juce::Colour colour)
    {
        int columns = 0;

        for (int x = 0; x < image.getWidth(); ++x)
            columns += rowsNear (colour, x).empty() ? 0 : 1;

        return columns;
    };

    // The colours the test expects for the input, output and reduction curves.
    const juce::Colour input (0xff9a9aa8), output (0xffd4537e), reduction (0xffed93b1);

    // Output and reduction span the plot's width (about 1100 columns); the input shows where it
    // differs from the output drawn over it: the loud second and the release after it.
    EXPECT_GT (columnsShowing (output), 1000);
    // Both curves must cover more than 1000 of the 1200 columns.
    EXPECT_GT (columnsShowing (reduction), 1000);
    EXPECT_GT (columnsShowing (input), 300);

    // In the middle of the loud second the input is drawn above the output (louder) and the
    // reduction curve far below where it starts (deeper).
    constexpr int kMiddle = 600, kStart = 100;
    // Column 600 is the middle of the width, which falls in the loud second of three; column 100
    // falls in the quiet first second.
    const auto inputRows = rowsNear (input, kMiddle);
    const auto outputRows = rowsNear (output, kMiddle);
    const auto reductionAtMiddle = rowsNear (reduction, kMiddle);
    const auto reductionAtStart = rowsNear (reduction, kStart);
    ASSERT_FALSE (inputRows.empty() || outputRows.empty() || reductionAtMiddle.empty() || reductionAtStart.empty());
    // Image rows grow downward, so the input's lowest pixel lying above the output's highest means
    // the input is drawn higher.
    EXPECT_LT (inputRows.back(), outputRows.front());
    // At the middle the reduction curve lies more than 50 rows lower than at the start.
    EXPECT_GT (reductionAtMiddle.back(), reductionAtStart.back() + 50);
}

TEST_F (RenderRun, ProgressBarOnlyOnATerminal)
{
    // 6 s against 2 s at 16 kHz: only the longer file is expected to draw a bar on a terminal.
    writeAudio (scratch.file ("long.wav"), makeSine (1, 16000.0, 6.0, 440.0, 0.3f), {16000.0, 16});
    writeAudio (scratch.file ("short.wav"), makeSine (1, 16000.0, 2.0, 440.0, 0.3f), {16000.0, 16});

    // true runs the tool behind a pseudo-terminal.
    const auto terminal = run ({"long.wav", "a.wav", "--set", "osRender=0"}, true);
    EXPECT_EQ (terminal.exitCode, 0) << terminal.out;
    EXPECT_TRUE (terminal.out.contains ("rendering [")) << terminal.out;
    EXPECT_TRUE (terminal.out.contains ("100%")) << terminal.out;

    // --json must suppress the bar even on a terminal, so stdout trims to one JSON object.
    const auto json = run ({"long.wav", "b.wav", "--json", "--set", "osRender=0"}, true);
    EXPECT_EQ (json.exitCode, 0);
    EXPECT_FALSE (json.out.contains ("rendering [")) << json.out;
    EXPECT_TRUE (juce::JSON::parse (json.out.trim()).isObject()) << json.out;

    const auto shortFile = run ({"short.wav", "c.wav", "--set", "osRender=0"}, true);
    EXPECT_FALSE (shortFile.out.contains ("rendering [")) << shortFile.out;

    // Output captured straight to a file is no terminal, so no bar appears.
    const auto piped = run ({"long.wav", "d.wav", "--set", "osRender=0"});
    expectSuccess (piped);
    EXPECT_FALSE (piped.out.contains ("rendering [")) << piped.out;
}
