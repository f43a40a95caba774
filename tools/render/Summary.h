#pragma once

#include "ParameterSettings.h"
#include "RenderLoop.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tb::render
{
struct Summary
{
    juce::String input;
    juce::String output;
    double sampleRate = 0.0;
    int channels = 0;
    double seconds = 0.0;
    int oversampling = 1; // factor, 2^stage
    bool offline = true;
    int latencySamples = 0;
    double inputDb = kFloorDb; // mean-square level of the whole file, dB
    double outputDb = kFloorDb;
    double avgGrDb = 0.0;
    double maxGrDb = 0.0;
    double realtimeFactor = 0.0; // seconds of audio per second of rendering
    std::vector<ResolvedSetting> clamped;
};

Summary makeSummary (const juce::File& input, const juce::File& output, double sampleRate, int channels, int oversamplingStage, bool offline, const RenderResult& result, const std::vector<ResolvedSetting>& settings);

// One JSON object on one line, with the keys input, output, sampleRate, channels, seconds,
// oversampling, latencySamples, inputDb, outputDb, avgGrDb, maxGrDb, realtimeFactor, clamped.
juce::String summaryAsJson (const Summary& summary);

// A few aligned lines for a person reading a terminal.
juce::String summaryAsText (const Summary& summary);
} // namespace tb::render
