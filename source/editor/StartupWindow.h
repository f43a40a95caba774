#pragma once

namespace tb::bridge
{
// The start-up window after the editor page is requested: for a while the page is sent its outlet
// (the installer), the presentation fix and full parameter syncs, so that a page that loads late
// still gets them. Counted in ticks while the web view is visible.
struct StartupStep
{
    bool installer = false;
    bool styleFix = false;
    bool fullSync = false;
    bool counts = false; // false once the window is over: the counter stays where it is
};

inline constexpr int kStartupWindowTicks = 90;

constexpr StartupStep startupStepAt (int injectTicks) noexcept
{
    if (injectTicks >= kStartupWindowTicks)
        return {};

    return {injectTicks <= 59, injectTicks <= 44, injectTicks >= 4 && injectTicks <= 30, true};
}
} // namespace tb::bridge
