/*
 * Tests the render tool's file helpers and its level tracker. The bit-depth table runs
 * chooseOutputBitDepth over each format and input depth, expecting an empty result where the
 * format has no matching writer. The path and input checks work on real files in a scratch folder
 * and match only a fragment of each refusal message. The level-track test feeds half-scale stereo
 * blocks across window boundaries and reads back per-window counts, mean squares and gain
 * reduction.
 */
#include "AudioFiles.h"
#include "LevelTrack.h"
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

using namespace tb::render;
using namespace tb::render::test;

TEST (AudioFiles, OutputBitDepthKeepsTheInputs)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    struct Case
    {
        juce::AudioFormat* format;
        int inputBits;
        bool inputIsFloat;
        std::optional<int> expected;
    };

    // Float input to WAV always gives 32 bits whatever its nominal depth, and FLAC refuses both
    // 8-bit and float input.
    const std::vector<Case> cases{
        {&wav, 16, false, 16},
        {&wav, 24, false, 24},
        {&wav, 32, true, 32},
        {&wav, 16, true, 32}, // decoded Ogg: float samples
        {&aiff, 8, false, 8},
        {&aiff, 24, false, 24},
        {&aiff, 32, true, std::nullopt}, // no float AIFF writer
        {&flac, 16, false, 16},
        {&flac, 24, false, 24},
        {&flac, 8, false, std::nullopt},
        {&flac, 32, true, std::nullopt},
        {&ogg, 24, false, 32}, // lossy: takes what it offers
        {&ogg, 32, true, 32},
    };

    // The failure message names the format, the input depth and whether it was float, so a failing
    // row can be identified.
    for (const auto& c : cases)
        EXPECT_EQ (chooseOutputBitDepth (c.inputBits, c.inputIsFloat, *c.format), c.expected)
            << c.format->getFormatName() << " " << c.inputBits << (c.inputIsFloat ? " float" : " int");
}

TEST (AudioFiles, OutputPathChecks)
{
    ScratchFolder scratch;
    const auto input = scratch.file ("in.wav");
    const auto existing = scratch.file ("taken.wav");
    input.replaceWithText ("x");
    existing.replaceWithText ("y");
    const auto link = scratch.file ("link.wav");
    // The link points at the input, so refusing it shows the comparison resolves links instead of
    // comparing names.
    ASSERT_TRUE (input.createSymbolicLink (link, true));

    // The arguments are the input, the candidate output, the force flag and a label; an existing
    // file passes only with force, and the input is refused through a .. path or a link too.
    EXPECT_TRUE (checkOutputPath (input, scratch.file ("new.wav"), false, "OUTPUT").isEmpty());
    EXPECT_TRUE (checkOutputPath (input, existing, true, "OUTPUT").isEmpty());
    EXPECT_TRUE (checkOutputPath (input, existing, false, "OUTPUT").contains ("--force"));
    EXPECT_TRUE (checkOutputPath (input, input, true, "OUTPUT").contains ("must not be the INPUT"));
    EXPECT_TRUE (checkOutputPath (input, scratch.path().getChildFile ("sub/../in.wav"), true, "OUTPUT").contains ("must not be the INPUT"));
    EXPECT_TRUE (checkOutputPath (input, link, true, "OUTPUT").contains ("must not be the INPUT"));
    EXPECT_TRUE (checkOutputPath (input, scratch.path(), true, "OUTPUT").contains ("folder"));
    EXPECT_TRUE (checkOutputPath (input, scratch.file ("missing/out.wav"), false, "OUTPUT").contains ("does not exist"));
}

TEST (AudioFiles, InputRefusals)
{
    ScratchFolder scratch;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    scratch.file ("garbage.wav").replaceWithText ("not audio at all");
    scratch.file ("tune.xyz").replaceWithText ("RIFF");
    // A three-channel file of 100 samples is written only to be refused on its channel count.
    writeAudio (scratch.file ("three.wav"), juce::AudioBuffer<float> (3, 100), {});
    writeAudio (scratch.file ("stereo.flac"), makeSine (2, 44100.0, 0.1, 440.0, 0.5f), {44100.0, 16});

    const std::vector<std::pair<juce::String, juce::String>> refusals{
        {"absent.wav", "does not exist"},
        {"garbage.wav", "not a readable WAV"},
        {"tune.xyz", "unknown format"},
        {"three.wav", "3 channels"},
        {"", "folder"},
    };

    for (const auto& [name, messagePart] : refusals)
    {
        // An empty name stands for the scratch folder itself, which must be refused as a folder.
        const auto opened = openInput (name.isEmpty() ? scratch.path() : scratch.file (name), formats);
        EXPECT_EQ (opened.reader, nullptr) << name;
        EXPECT_TRUE (opened.error.contains (messagePart)) << name << ": " << opened.error;
    }

    const auto opened = openInput (scratch.file ("stereo.flac"), formats);
    ASSERT_NE (opened.reader, nullptr) << opened.error;
    EXPECT_EQ (opened.reader->numChannels, 2u);
    EXPECT_EQ (opened.reader->sampleRate, 44100.0);
}

TEST (LevelTrack, WindowsLevelsAndGainReduction)
{
    // Windows of 100 samples: two 150-sample calls cover 300 samples, so three windows, and the
    // second call starts mid-window.
    LevelTrack track (100);
    juce::AudioBuffer<float> half (2, 150);

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (half.getWritePointer (c), 0.5f, 150);

    // Two calls crossing a window boundary: 300 samples, three windows.
    track.addInput (0, half, 0, 150);
    track.addInput (150, half, 0, 150);
    // Output goes only into the first window, yet its mean square is still 0.25, so the mean
    // covers only the samples written and not the empty windows.
    track.addOutput (0, half, 0, 100);
    // Gain reduction is -2 dB on samples 0 to 149 and -5 dB on 150 to 299, so window 1 (samples
    // 100 to 199) is touched by both.
    track.setGainReduction (0, 150, -2.0f);
    track.setGainReduction (150, 150, -5.0f);

    ASSERT_EQ (track.windows().size(), 3u);
    EXPECT_EQ (track.windows()[0].inCount, 200); // 100 samples x 2 channels
    EXPECT_DOUBLE_EQ (track.inputMeanSquare(), 0.25);
    EXPECT_DOUBLE_EQ (track.outputMeanSquare(), 0.25);
    EXPECT_EQ (track.windows()[0].outCount, 200);
    EXPECT_EQ (track.windows()[1].outCount, 0);

    // The later block's value holds in a window both blocks touch.
    EXPECT_FLOAT_EQ (track.windows()[0].grDb, -2.0f);
    EXPECT_FLOAT_EQ (track.windows()[1].grDb, -5.0f);
    EXPECT_FLOAT_EQ (track.windows()[2].grDb, -5.0f);

    // Reference: 10 log10 (0.25) = -6.0206 dB; silence sits on the -120 dB floor.
    EXPECT_NEAR (powerToDb (0.25), -6.0206, 1e-4);
    // Zero power would be minus infinity in decibels; powerToDb returns -120 instead.
    EXPECT_DOUBLE_EQ (powerToDb (0.0), -120.0);
}
