#pragma once

#include <juce_core/juce_core.h>

// Text forms of the values that cross the bridge between the native side and the pages.
namespace tb::bridge
{
// Fixed-point text with exactly `decimals` places, rounded to nearest in the "C" locale whatever
// the host's locale; a negative value keeps its "-" even when it rounds to zero; a non-finite
// value is written as 0.
juce::String fixed (float value, int decimals);

juce::String boolText (bool value);

// A double-quoted script string literal: backslashes doubled, double quotes escaped, line feeds
// turned into spaces; other characters left as they are.
juce::String jsQuote (const juce::String& text);

// "Off" stays; any other choice text is cut before its last "x" (either case) and gets "×".
juce::String osIndexToToken (const juce::String& choiceText);

// Reads a token ("Off", "4×", "4x", …) by its digits alone: the stage count of the largest power
// of two not above the number, 0 without digits.
int osTokenToIndex (const juce::String& token);

// The leading integer of a text as atoi reads it: optional white space, sign and digits.
int leadingInt (const juce::String& text);

// "assist.intensity": a digit string is its value clamped to 0..2; otherwise 0 for a text that
// starts with "MIL", 2 for "AGG" (ignoring case), 1 for anything else.
int assistDepthFromText (const juce::String& text);

// A level in dB as the page's VU meter reads it: the mean-square level turned into the level of
// a sine with the same peak (+3.0103 dB), relative to the 0 VU reference; non-finite reads 0.
float vuReading (double levelDb, double vuRefDb);
} // namespace tb::bridge
