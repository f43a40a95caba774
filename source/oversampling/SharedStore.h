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

    // How long a writer waits for another process to release the store's lock. Past it the
    // write goes ahead unlocked: a peer stopped inside its write (in a debugger, say) must not
    // cost this process its publication.
    static constexpr int kLockWaitMs = 500;

    virtual ~SharedStore() = default;

    // Makes other processes' writes visible, then reads all three values. False when the store
    // is missing or any value is missing or not an exact 32-bit integer; the outputs may then
    // have been partly written and mean nothing.
    virtual bool read (int& live, int& render, int& serial) = 0;

    // What a write did: the serial it stored, or, when nothing reached the store, why not.
    struct Written
    {
        std::optional<int> serial;
        juce::String failure; // one line, for the user; empty when the serial was stored

        static Written stored (int serial) { return {serial, {}}; }
        static Written failed (const juce::String& why) { return {std::nullopt, why}; }
    };

    // Under the store's inter-process lock: writes live, render and nextSerial (lastSerial, the
    // serial stored now), and makes the write visible to other processes. A store that exists
    // but cannot be read is not written: it may hold other products' settings.
    virtual Written write (int live, int render, int lastSerial) = 0;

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
