#pragma once

#include "OsRack.h"
#include "SharedStore.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace tb
{
// Keeps the process-wide oversampling pair (OsRack::global()) in step with every other process of
// the user through the per-user shared store. One per loaded copy of the plug-in's code, created
// on first use and kept until the process ends. The store is touched on the message thread only
// (and by the construction, on whichever thread first asks for the link); the audio thread reads
// nothing but the pair's atomics. Its polling timer goes with JUCE's other singletons when the
// host shuts the framework down (no timer may outlive the message manager); the next processor
// starts it again.
class OsGlobalLink
{
public:
    static constexpr int kPollIntervalMs = 250;

    // The process's link. It is never destroyed: a host may end the process with exit() while
    // the message thread still runs its timer, and static destruction would then delete the
    // timer under it, after the framework's list of its singletons is gone.
    static OsGlobalLink& instance();

    // A link on a store and pair of its own; the plug-in has only instance(). Adopts the store's
    // pair if it is readable, and posts the start of its polling timer to the message thread.
    OsGlobalLink (std::unique_ptr<SharedStore> store, OsRack::SharedPair& pair);
    ~OsGlobalLink();

    // Message thread: sets the in-process pair (clamped) and publishes it to the user's other
    // processes. False, with one line on stderr, when the store did not take it: the pair here
    // stays the new one, and the serial stays the last one really stored, so no later poll of
    // the unchanged store takes the choice back.
    bool publish (int live, int render);

    // Reads the store; true only if all three values were read.
    bool readShared (int& live, int& render, int& serial);

    // Any thread: posts the start of the polling timer to the message thread unless it runs.
    void keepPolling();

    // Message thread: whether the polling timer exists.
    bool isPolling() const noexcept { return poller != nullptr; }

    // One polling step: adopts the store's pair, unclamped, when its serial differs from the one
    // this link last adopted or wrote, higher or lower.
    void adoptFromStore();

    // The serial this link last adopted or wrote (message thread).
    int serial() const noexcept { return lastSerial; }

    // Rises by one every time this link sets its pair (publication or adoption).
    std::atomic<int> generation{0};

private:
    class Poller;

    OsGlobalLink();

    Poller* poller = nullptr; // owned by JUCE's list of objects deleted at shutdown
    int lastSerial = 0;
    std::unique_ptr<SharedStore> store;
    OsRack::SharedPair& pair;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OsGlobalLink)
    JUCE_DECLARE_NON_COPYABLE (OsGlobalLink)
};
} // namespace tb
