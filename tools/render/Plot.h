#pragma once

#include "LevelTrack.h"

#include <juce_graphics/juce_graphics.h>

namespace tb::render
{
// Input and output level (dB of mean square, 10 ms windows) above, gain reduction below, over
// the render's time. Drawn in software: needs no display.
juce::Image drawPlot (const LevelTrack& track, double sampleRate, const juce::String& title);

// Writes the image as PNG; returns one line on failure, else an empty string.
juce::String writePng (const juce::Image& image, const juce::File& file);
} // namespace tb::render
