#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace tb
{
// The per-user store behind the GLOBAL oversampling link: three 32-bit integers ("osGlobalSerial",
// "osGlobalLive", "osGlobalRender") in the domain "com.tambrell.suite", visible to every process
// of the user. One implementation per platform; used on the message thread only.
class SharedStore
{
public:
    static constexpr const char* kDomain = "com.tambrell.suite";
    static constexpr const char* kSerialKey = "osGlobalSerial";
    static constexpr const char* kLiveKey = "osGlobalLive";
    static constexpr const char* kRenderKey = "osGlobalRender";

    // How long one write waits for another process to release the store's lock: writes run on
    // the message thread, which must not stall where a user would notice.
    static constexpr int kLockWaitMs = 3;

    // Whether a write must hold the store's lock. A publication that has waited for it this long
    // in all is written without it: a peer stopped inside its write (in a debugger, say) must
    // not cost this process its publication.
    enum class Locking
    {
        required,
        bestEffort
    };
    static constexpr int kLockGiveUpMs = 500;

    virtual ~SharedStore() = default;

    // Makes other processes' writes visible, then reads all three values. False when the store
    // is missing or any value is missing or not an exact 32-bit integer; the outputs may then
    // have been partly written and mean nothing.
    virtual bool read (int& live, int& render, int& serial) = 0;

    // What a write did: the serial it stored; or, when nothing reached the store, why not, or
    // that another process held the lock for longer than kLockWaitMs (try again later).
    struct Written
    {
        std::optional<int> serial;
        juce::String failure; // one line, for the user; empty when the serial was stored
        bool lockBusy = false;

        static Written stored (int serial) { return {serial, {}, false}; }
        static Written failed (const juce::String& why) { return {std::nullopt, why, false}; }
        static Written busy() { return {std::nullopt, {}, true}; }
    };

    // Under the store's inter-process lock (or, bestEffort, without it if another process holds
    // it): writes live, render and nextSerial (lastSerial, the serial stored now), and makes the
    // write visible to other processes. A store that exists but cannot be read is not written:
    // it may hold other products' settings.
    virtual Written write (int live, int render, int lastSerial, Locking locking = Locking::required) = 0;

    // The serial a publication writes: one more than the larger of the serial this process last
    // saw and the one stored, so two processes publishing from the same lastSerial still write
    // different serials. Past the largest int it wraps to 1.
    static int nextSerial (int lastSerial, std::optional<int> storedSerial) noexcept;

    // The store every process of the current user shares.
    static std::unique_ptr<SharedStore> forCurrentUser();

#if JUCE_MAC
    // The system preferences domain (Apple only).
    static std::unique_ptr<SharedStore> makePreferencesStore();
#endif
};
} // namespace tb
