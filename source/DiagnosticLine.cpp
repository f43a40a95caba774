#include "DiagnosticLine.h"

#include <iostream>

namespace tb
{
void writeDiagnosticLine (const juce::String& line)
{
    // A write that failed before (a full disk behind a redirected stderr) must not silence this one.
    std::cerr.clear();
    std::cerr << line.toRawUTF8() << '\n';
    std::cerr.flush();
}
} // namespace tb
