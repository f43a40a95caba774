#pragma once

#include "assist/AssistEngine.h"

#include <string>

namespace tb
{
// Texts of an ASSIST run's diagnostic lines; the plug-in writes them after this prefix.
inline constexpr const char* kAssistLogPrefix = "TAMBRELL ASSIST: ";

// "no signal (below -50 dBFS)", "input clipping during capture" or "timed out waiting for
// audio"; empty for any other code.
std::string assistFailureText (int failureCode);

// The note for a result that hit a knob's end, such as "PR at max, reached 3.4 dB GR"; empty
// when neither the input gain was clamped nor the peak reduction ran out.
std::string assistLimitNote (const AssistEngine::Result& result);
} // namespace tb
