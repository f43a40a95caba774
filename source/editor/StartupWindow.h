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
inline constexpr int kFirstSyncTick = 4;
inline constexpr int kLastSyncTick = 30;

constexpr StartupStep startupStepAt (int injectTicks) noexcept
{
    if (injectTicks >= kStartupWindowTicks)
        return {};

    return {injectTicks <= 59, injectTicks <= 44, injectTicks >= kFirstSyncTick && injectTicks <= kLastSyncTick, true};
}

// Meter readings go to the page on every tick of the start-up window, since the first ones may
// reach a page that cannot take them yet. After it, a reading that is the same as the last one
// sent is not sent again: the page holds it, and every script sent costs the web view's
// processes a relay and an evaluation.
constexpr bool meterPushDue (int injectTicks, bool sameAsLastSent) noexcept
{
    return injectTicks < kStartupWindowTicks || ! sameAsLastSent;
}

// The page holds the values of its full syncs once it has loaded and they are all sent, or, should
// the view never report a load, once the start-up window is over. From then on it is sent what
// changes.
constexpr bool pageIsSynced (int injectTicks, bool pageLoaded) noexcept
{
    return injectTicks >= kStartupWindowTicks || (pageLoaded && injectTicks > kLastSyncTick);
}

// An ASSIST outcome goes to the page once and is gone: a run is polled only when the page can take
// it, that is once its full syncs (which tell it of a run under way) are sent.
constexpr bool mayPollAssist (int injectTicks, bool pageLoaded) noexcept
{
    return pageIsSynced (injectTicks, pageLoaded);
}
} // namespace tb::bridge
