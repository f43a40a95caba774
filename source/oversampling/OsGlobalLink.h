#pragma once

#include "OsRack.h"
#include "SharedStore.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace tb
{
// Keeps the process-wide oversampling pair (OsRack::global()) in step with every other process of
// the user through the per-user shared store. One per loaded copy of the plug-in's code, created
// on first use and kept until the process ends. The store is read and written by publications on
// the message thread and by the link's polling thread, one at a time (and by the construction,
// on whichever thread first asks for the link); the audio thread reads nothing but the pair's
// atomics. The polling thread goes with JUCE's other singletons when the host shuts the framework
// down (nothing of ours may run once the host can unload the plug-in's code); the next processor
// starts it again.
class OsGlobalLink
{
public:
    static constexpr int kPollIntervalMs = 250;
    // How often a publication waiting for the store's lock tries again.
    static constexpr int kRetryIntervalMs = 10;

    // The process's link. It is never destroyed: a host may end the process with exit() while
    // its polling thread still runs, and static destruction would then delete the poller under
    // it, after the framework's list of its singletons is gone.
    static OsGlobalLink& instance();

    // A link on a store and pair of its own; the plug-in has only instance(). Adopts the store's
    // pair if it is readable, and posts the start of its polling thread to the message thread.
    OsGlobalLink (std::unique_ptr<SharedStore> store, OsRack::SharedPair& pair);
    ~OsGlobalLink();

    enum class Publication
    {
        landed,  // in the store, under a new serial
        waiting, // another process holds the store's lock; the polling thread finishes it
        failed   // the store did not take it
    };

    // Message thread: sets the in-process pair (clamped) and publishes it to the user's other
    // processes. The store's lock is waited for only a few milliseconds; a publication that did
    // not get it waits for the polling thread, which tries again every kRetryIntervalMs and
    // writes it unlocked once it has waited SharedStore::kLockGiveUpMs in all. A newer publication
    // replaces a waiting one, so the store never takes an older pair after a newer one. A
    // publication the store did not take writes one line on stderr: the pair here stays the
    // new one, and the serial stays the last one really stored, so no later poll of the
    // unchanged store takes the choice back.
    Publication publish (int live, int render);

    // Any thread: a publication waits for the store's lock.
    bool isPublishing() const noexcept { return publishing.load(); }

    // Reads the store; true only if all three values were read.
    bool readShared (int& live, int& render, int& serial);

    // Any thread: posts the start of the polling thread to the message thread unless it runs.
    void keepPolling();

    // Message thread: whether the polling thread exists.
    bool isPolling() const noexcept { return poller != nullptr; }

    // One polling step (any thread): finishes a waiting publication if it can, and otherwise
    // (nothing waits any more) adopts the store's pair, unclamped, when its serial differs from
    // the one this link last adopted or wrote, higher or lower.
    void adoptFromStore();

    // The serial this link last adopted or wrote.
    int serial() const noexcept { return lastSerial.load(); }

    // Rises by one every time this link sets its pair (publication or adoption).
    std::atomic<int> generation{0};

private:
    class Poller;

    struct Waiting
    {
        int live = 0;
        int render = 0;
        double sinceMs = 0.0; // when the first publication that is still waiting was made
    };

    OsGlobalLink();
    Publication tryToWrite();

    Poller* poller = nullptr; // owned by JUCE's list of objects deleted at shutdown; message thread
    std::mutex storeMutex;     // the store, the waiting publication and the serial change under it
    std::atomic<int> lastSerial{0};
    std::unique_ptr<SharedStore> store;
    OsRack::SharedPair& pair;
    std::optional<Waiting> waiting;
    std::atomic<bool> publishing{false}; // waiting has a value

    JUCE_DECLARE_WEAK_REFERENCEABLE (OsGlobalLink)
    JUCE_DECLARE_NON_COPYABLE (OsGlobalLink)
};
} // namespace tb
