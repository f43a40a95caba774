#include "OsGlobalLink.h"

#include "../DiagnosticLine.h"

#include <chrono>
#include <condition_variable>
#include <thread>

namespace tb
{
// Polls the store on a thread of its own. Nothing of it passes through the host's event loop: a
// timer there would wake the host every 250 ms for the life of the process, and JUCE's VST3
// hosting on Linux can call a freed run loop when one of a plug-in's messages is pending while
// the host deletes that plug-in's last instance (the validator crashed so, now and then).
// Deleted with JUCE's other singletons, before the plug-in's code can be unloaded.
class OsGlobalLink::Poller final : private juce::DeletedAtShutdown
{
public:
    explicit Poller (OsGlobalLink& owner)
        : link (owner)
    {
        thread = std::thread ([this] { run(); });
    }

    ~Poller() override
    {
        {
            const std::scoped_lock lock (mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();

        if (link.poller == this)
            link.poller = nullptr;
    }

    // A publication waits: try again soon.
    void hurry()
    {
        {
            const std::scoped_lock lock (mutex);
            hurried = true;
        }
        wake.notify_all();
    }

private:
    void run()
    {
        std::unique_lock lock (mutex);

        while (! stopping)
        {
            const auto interval = std::chrono::milliseconds (link.isPublishing() ? kRetryIntervalMs : kPollIntervalMs);
            wake.wait_for (lock, interval, [this] { return stopping || hurried; });

            if (stopping)
                break;

            hurried = false;
            lock.unlock();
            link.adoptFromStore();
            lock.lock();
        }
    }

    OsGlobalLink& link;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool hurried = false;
    std::thread thread;
};

OsGlobalLink& OsGlobalLink::instance()
{
    static auto* const link = new OsGlobalLink();
    return *link;
}

OsGlobalLink::OsGlobalLink()
    : OsGlobalLink (SharedStore::forCurrentUser(), OsRack::global())
{
}

OsGlobalLink::OsGlobalLink (std::unique_ptr<SharedStore> storeToUse, OsRack::SharedPair& pairToUse)
    : store (std::move (storeToUse))
    , pair (pairToUse)
{
    int live = 0;
    int render = 0;
    int serial = 0;

    if (readShared (live, render, serial))
    {
        lastSerial = serial;
        pair.live.store (live);
        pair.render.store (render);
        generation.fetch_add (1);
    }

    keepPolling();
}

OsGlobalLink::~OsGlobalLink()
{
    delete poller;
}

void OsGlobalLink::keepPolling()
{
    // A processor may be built off the message thread; the poller is made on it, the thread JUCE
    // deletes it on when it shuts down.
    auto startPolling = [weak = juce::WeakReference<OsGlobalLink> (this)]
    {
        if (auto* link = weak.get(); link != nullptr && link->poller == nullptr)
            link->poller = new Poller (*link);
    };
    juce::MessageManager::callAsync (std::move (startPolling));
}

OsGlobalLink::Publication OsGlobalLink::publish (int live, int render)
{
    live = juce::jlimit (0, OsRack::kMaxLiveStage, live);
    render = juce::jlimit (0, OsRack::kMaxRenderStage, render);

    Publication outcome;
    {
        const std::scoped_lock lock (storeMutex);
        pair.live.store (live);
        pair.render.store (render);
        generation.fetch_add (1);

        const double since = waiting.has_value() ? waiting->sinceMs : juce::Time::getMillisecondCounterHiRes();
        waiting = Waiting{live, render, since};
        publishing = true;
        outcome = tryToWrite();
    }

    if (outcome == Publication::waiting)
    {
        if (poller != nullptr)
            poller->hurry();
        else
            keepPolling();
    }

    return outcome;
}

// Writes the waiting publication; it stays waiting while another process holds the lock, until
// it has waited long enough to be written without. Under storeMutex.
OsGlobalLink::Publication OsGlobalLink::tryToWrite()
{
    const auto waitedMs = juce::Time::getMillisecondCounterHiRes() - waiting->sinceMs;
    const auto locking = waitedMs >= SharedStore::kLockGiveUpMs ? SharedStore::Locking::bestEffort : SharedStore::Locking::required;
    const auto written = store->write (waiting->live, waiting->render, lastSerial, locking);

    if (written.lockBusy)
        return Publication::waiting;

    waiting.reset();
    publishing = false;

    if (! written.serial)
    {
        writeDiagnosticLine ("TAMBRELL GLOBAL: the oversampling choice was not shared with other hosts (" + written.failure + ")");
        return Publication::failed;
    }

    lastSerial = *written.serial;
    return Publication::landed;
}

bool OsGlobalLink::readShared (int& live, int& render, int& serial)
{
    return store->read (live, render, serial);
}

void OsGlobalLink::adoptFromStore()
{
    const std::scoped_lock lock (storeMutex);

    // This process's own choice is newer than anything the store holds until it has landed.
    if (waiting.has_value() && tryToWrite() == Publication::waiting)
        return;

    int live = 0;
    int render = 0;
    int serial = 0;

    if (! readShared (live, render, serial) || serial == lastSerial)
        return;

    lastSerial = serial;
    pair.live.store (live);
    pair.render.store (render);
    generation.fetch_add (1);
}
} // namespace tb
