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

private:
    void timerCallback() override { link.adoptFromStore(); }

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

bool OsGlobalLink::publish (int live, int render)
{
    live = juce::jlimit (0, OsRack::kMaxLiveStage, live);
    render = juce::jlimit (0, OsRack::kMaxRenderStage, render);

    pair.live.store (live);
    pair.render.store (render);

    const auto written = store->write (live, render, lastSerial);
    if (written.serial)
        lastSerial = *written.serial;
    else
        writeDiagnosticLine ("TAMBRELL GLOBAL: the oversampling choice was not shared with other hosts (" + written.failure + ")");

    generation.fetch_add (1);
    return written.serial.has_value();
}

bool OsGlobalLink::readShared (int& live, int& render, int& serial)
{
    return store->read (live, render, serial);
}

void OsGlobalLink::adoptFromStore()
{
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
