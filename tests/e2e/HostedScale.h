#pragma once

#include <juce_core/juce_core.h>

namespace tb::e2e::hosted
{
// The editor at the scale a host gives it (a VST3 host's content scale, an LV2 host's
// ui:scaleFactor), for each format: opened at 2 and at 1.5; and the VST3's changed from 1 to 2
// while open.
// The editor's area on screen, shrunk back to 1024 x 512, must match the same editor at 1, and a
// click where ASSIST is drawn must reach the button.
int runScaleTable (const juce::File& screenshots);
} // namespace tb::e2e::hosted
