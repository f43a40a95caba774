/*
 * Drives an AudioProcessor as a host does for an offline render. prepareLikeAHost sets the layout,
 * rate, block size and offline flag before prepareToPlay. renderThroughProcessor then streams the
 * file through processBlock, filling the level track and gain-reduction statistics, and calls
 * releaseResources once the last block is written.
 */
#include "RenderLoop.h"

#include <cmath>

namespace tb::render
{
juce::String prepareLikeAHost (juce::AudioProcessor& processor, const HostSetup& setup)
{
    // Any channel count other than 1 asks for stereo; the same set goes on the input and output
    // bus.
    const auto set = setup.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if (! processor.setBusesLayout (layout))
        return "the processor refuses a " + set.getDescription() + " layout";

    processor.setRateAndBufferSizeDetails (setup.sampleRate, setup.blockSize);
    processor.setNonRealtime (setup.offline);
    processor.prepareToPlay (setup.sampleRate, setup.blockSize);
    return {};
}

int trackWindowFor (double sampleRate)
{
    constexpr double kTrackWindowSeconds = 0.01;
    // At 48 kHz the window is 480 samples, at 44.1 kHz 441; below 50 Hz the product rounds to 0
    // and jmax keeps it at 1.
    return juce::jmax (1, juce::roundToInt (sampleRate * kTrackWindowSeconds));
}

RenderResult renderThroughProcessor (juce::AudioProcessor& processor,
                                     juce::AudioFormatReader& reader,
                                     juce::AudioFormatWriter& writer,
                                     int blockSize,
                                     const RenderCallbacks& callbacks)
{
    RenderResult result;
    result.numSamples = reader.lengthInSamples;
    result.track = LevelTrack (trackWindowFor (reader.sampleRate));

    // Read after prepareToPlay: the processor reports the latency of the stage it chose there.
    result.latencySamples = juce::jmax (0, processor.getLatencySamples());

    const auto numChannels = (int) reader.numChannels;
    const auto total = reader.lengthInSamples;
    // Example with 1000 input samples, latency 64, block 512: toProcess is 1064; block one reads
    // 512, drops 64, writes 448; block two reads 488 and writes 512 (960); block three reads
    // nothing, processes 40 zeros and writes 40, ending at exactly 1000.
    const auto toProcess = total + result.latencySamples;

    juce::AudioBuffer<float> storage (numChannels, blockSize);
    juce::MidiBuffer midi;

    juce::int64 processed = 0; // samples fed to the processor, input and trailing zeros
    juce::int64 written = 0;   // samples written to the output
    juce::int64 toDrop = result.latencySamples;
    double grWeightedSum = 0.0;
    juce::int64 grWeight = 0;

    const auto started = juce::Time::getMillisecondCounterHiRes();

    while (processed < toProcess)
    {
        const auto n = (int) juce::jmin ((juce::int64) blockSize, toProcess - processed);
        const auto fromInput = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, total - processed);

        // Wraps storage's channel pointers with n samples, so no block allocates; clear zeroes
        // everything past fromInput, which becomes the trailing zeros.
        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), numChannels, n);
        block.clear();

        if (fromInput > 0)
        {
            reader.read (&block, 0, fromInput, processed, true, numChannels > 1);
            result.track.addInput (processed, block, 0, fromInput);
        }

        processor.processBlock (block, midi);

        // Read once per block after processing and weighted by that block's input samples; tail
        // blocks of zeros add nothing to the average or the deepest value.
        if (fromInput > 0 && callbacks.gainReductionDb)
        {
            const auto grDb = callbacks.gainReductionDb();
            result.track.setGainReduction (processed, fromInput, grDb);
            grWeightedSum += (double) grDb * fromInput;
            grWeight += fromInput;
            result.maxGrDb = juce::jmin (result.maxGrDb, grDb);
        }

        const auto dropped = (int) juce::jmin ((juce::int64) n, toDrop);
        toDrop -= dropped;
        const auto keep = (int) juce::jmin ((juce::int64) (n - dropped), total - written);

        if (keep > 0)
        {
            if (! writer.writeFromAudioSampleBuffer (block, dropped, keep))
            {
                result.error = "writing the output failed";
                return result;
            }

            result.track.addOutput (written, block, dropped, keep);
            written += keep;
        }

        processed += n;

        if (callbacks.progress)
            callbacks.progress ((double) processed / (double) juce::jmax ((juce::int64) 1, toProcess));
    }

    result.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    result.avgGrDb = grWeight > 0 ? (float) (grWeightedSum / (double) grWeight) : 0.0f;
    processor.releaseResources();
    return result;
}
} // namespace tb::render
