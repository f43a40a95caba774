#pragma once

namespace tb::render
{
// Files shorter than this render without a progress bar.
inline constexpr double kProgressMinSeconds = 5.0;

bool stdoutIsTerminal();

// A one-line bar on stdout, redrawn in place; does nothing when disabled.
class TerminalProgress
{
public:
    explicit TerminalProgress (bool shouldDraw) noexcept
        : enabled (shouldDraw)
    {
    }

    void update (double fraction);
    void finish();

private:
    bool enabled;
    int lastPercent = -1;
};
} // namespace tb::render
