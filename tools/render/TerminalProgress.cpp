/*
 * Draws a one-line text progress bar on stdout, redrawn in place with a carriage return. `update`
 * prints only when the whole percent changes, and `finish` blanks the line only if a bar was
 * drawn.
 */
#include "TerminalProgress.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace tb::render
{
namespace
{
    constexpr int kBarWidth = 40;
}

bool stdoutIsTerminal()
{
    return isatty (STDOUT_FILENO) == 1;
}

void TerminalProgress::update (double fraction)
{
    if (! enabled)
        return;

    const auto percent = std::clamp ((int) (fraction * 100.0), 0, 100);

    if (percent == lastPercent)
        return;

    lastPercent = percent;
    // At 50 percent, 50 * 40 / 100 gives 20 '#' and 20 '.'.
    const auto filled = percent * kBarWidth / 100;
    const auto bar = std::string ((size_t) filled, '#') + std::string ((size_t) (kBarWidth - filled), '.');
    std::printf ("\rrendering [%s] %3d%%", bar.c_str(), percent);
    std::fflush (stdout);
}

void TerminalProgress::finish()
{
    if (! enabled || lastPercent < 0)
        return;

    // Sixty spaces cover the whole drawn line, which is 57 characters wide.
    std::printf ("\r%*s\r", kBarWidth + 20, "");
    std::fflush (stdout);
}
} // namespace tb::render
