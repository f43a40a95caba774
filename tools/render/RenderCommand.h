#pragma once

#include "RenderOptions.h"

namespace tb::render
{
// Runs a parsed command line: renders INPUT to OUTPUT, or the built-in demo when neither is
// given. Prints the summary on stdout and every refusal as one line on stderr. Returns the
// process exit code.
int runCommand (const RenderOptions& options);
} // namespace tb::render
