#include "OsGlobalLink.h"

#include "../DiagnosticLine.h"

namespace tb
{
class OsGlobalLink::Poller final : private juce::Timer, private juce::DeletedAtShutdown
{
public:
    explicit Poller (OsGlobalLink& owner)
        : link (owner)
    {
        startTimer (kPollIntervalMs);
    }

    ~Poller() override
    {
        stopTimer();
        if (link.poller == this)
            link.poller = nullptr;
    }

    // A publication waits: try again soon.
    void hurry() { startTimer (kRetryIntervalMs); }

private:
    void timerCallback() override
    {
        link.adoptFromStore();

        const int interval = link.isPublishing() ? kRetryIntervalMs : kPollIntervalMs;
        if (getTimerInterval() != interval)
            startTimer (interval);
    }

    OsGlobalLink& link;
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
    // A processor may be built off the message thread; the timer must start on it.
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

    pair.live.store (live);
    pair.render.store (render);
    generation.fetch_add (1);

    const double since = waiting.has_value() ? waiting->sinceMs : juce::Time::getMillisecondCounterHiRes();
    waiting = Waiting{live, render, since};

    const auto outcome = tryToWrite();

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
// it has waited long enough to be written without.
OsGlobalLink::Publication OsGlobalLink::tryToWrite()
{
    const auto waitedMs = juce::Time::getMillisecondCounterHiRes() - waiting->sinceMs;
    const auto locking = waitedMs >= SharedStore::kLockGiveUpMs ? SharedStore::Locking::bestEffort : SharedStore::Locking::required;
    const auto written = store->write (waiting->live, waiting->render, lastSerial, locking);

    if (written.lockBusy)
        return Publication::waiting;

    waiting.reset();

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
