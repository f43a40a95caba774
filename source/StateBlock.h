#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tb
{
// The saved state: the parameter tree as single-line XML in the framework's binary envelope
// (magic, 32-bit little-endian text length, the text, a zero byte). Message thread.
void writeStateBlock (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destData);

// Replaces the parameter tree with a usable block's tree, whatever its root tag; a malformed
// block changes nothing. Parameters the block does not name keep their current values.
void readStateBlock (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes);
} // namespace tb
