#pragma once

#include <juce_core/juce_core.h>

namespace tb
{
// One line on the standard error stream, flushed at once: the only way the plug-in reports
// anything to a user outside its page. The line carries its own prefix ("TAMBRELL ...").
void writeDiagnosticLine (const juce::String& line);
} // namespace tb
