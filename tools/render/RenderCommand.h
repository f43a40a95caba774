#pragma once

#include "RenderOptions.h"
#include "Summary.h"

namespace tb::render
{
// Runs a parsed command line: renders INPUT to OUTPUT, or the built-in demo when neither is
// given. Prints the summary on stdout and every refusal as one line on stderr. Returns the
// process exit code.
int runCommand (const RenderOptions& options);

// Renders INPUT to OUTPUT with the options' settings. Prints the summary, or, when summaryOut
// is given, leaves it there; refusals go to stderr either way. Returns the exit code.
int renderFiles (const RenderOptions& options, Summary* summaryOut);
} // namespace tb::render
