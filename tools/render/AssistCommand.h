#pragma once

#include "RenderOptions.h"

#include "assist/AssistEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

class OptoProcessor;

namespace tb::render
{
// Exit code of an ASSIST run that found no proposal (no signal, clipping).
inline constexpr int kExitAssistFailed = 2;

// varello-render --assist [--apply]: runs ASSIST over INPUT, prints the proposal and, with
// --apply, renders INPUT to OUTPUT with it. Returns the exit code.
int runAssist (const RenderOptions& options);

// Plays the reader into a prepared processor's ASSIST recording from a run start, block by
// block, with the run's clock following the audio, until the run answers: a failure or a
// result. A file that ends before the run's length is treated like a host that stopped.
AssistEngine::Poll assistOverReader (OptoProcessor& processor, juce::AudioFormatReader& reader, int blockSize);

// The result as one JSON object keyed by its field names.
juce::var assistResultAsVar (const AssistEngine::Result& result);

// A few aligned lines: the three proposed values, the reduction reached and any note.
juce::String assistResultAsText (const AssistEngine::Result& result);
} // namespace tb::render
