/*
 * Records what a plug-in's page views do, so end-to-end tests can check order and timing. ViewLog
 * is a locked list of timestamped entries by kind, with queries over it. LivePageView wraps the
 * view from webPageViews(), logging its requests, events and page loads, sorting evaluated scripts
 * into kinds and holding probe scripts until the page has loaded. LiveViews is the factory that
 * builds these views. It publishes each view in a splash or an editor slot with its log and
 * liveness flag, and hands each probe answer to the open probe with the matching id.
 */
#include "LivePageView.h"

#include "editor/BridgeScripts.h"

#include <algorithm>

namespace tb::e2e
{
double nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

// Every reader and writer takes the same lock, so entries stay in the order they were added.
void ViewLog::add (Kind kind, const juce::String& detail)
{
    const std::scoped_lock guard (lock);
    entries.push_back ({nowSeconds(), kind, detail});
}

int ViewLog::count (Kind kind) const
{
    const std::scoped_lock guard (lock);
    return static_cast<int> (std::count_if (entries.begin(), entries.end(), [kind] (const Entry& e)
                                            { return e.kind == kind; }));
}

double ViewLog::firstTime (Kind kind) const
{
    const std::scoped_lock guard (lock);
    const auto it = std::find_if (entries.begin(), entries.end(), [kind] (const Entry& e)
                                  { return e.kind == kind; });
    // -1 when no entry of that kind exists; real times are never negative.
    return it != entries.end() ? it->seconds : -1.0;
}

double ViewLog::lastTime (Kind kind) const
{
    const std::scoped_lock guard (lock);
    const auto it = std::find_if (entries.rbegin(), entries.rend(), [kind] (const Entry& e)
                                  { return e.kind == kind; });
    return it != entries.rend() ? it->seconds : -1.0;
}

double ViewLog::firstTimeWith (Kind kind, const juce::String& text) const
{
    const std::scoped_lock guard (lock);
    const auto it = std::find_if (entries.begin(), entries.end(), [kind, &text] (const Entry& e)
                                  { return e.kind == kind && e.detail.contains (text); });
    return it != entries.end() ? it->seconds : -1.0;
}

int ViewLog::countBefore (Kind kind, double seconds) const
{
    const std::scoped_lock guard (lock);
    return static_cast<int> (std::count_if (entries.begin(), entries.end(), [kind, seconds] (const Entry& e)
                                            { return e.kind == kind && e.seconds < seconds; }));
}

// Walks back from the newest entry to the most recent `since`, or through all entries if there is
// none. Example: navigate, request, loaded, request with kind request since loaded gives 1.
int ViewLog::countSinceLast (Kind kind, Kind since) const
{
    const std::scoped_lock guard (lock);
    int n = 0;

    for (auto it = entries.rbegin(); it != entries.rend() && it->kind != since; ++it)
        n += it->kind == kind ? 1 : 0;

    return n;
}

juce::StringArray ViewLog::details (Kind kind) const
{
    const std::scoped_lock guard (lock);
    juce::StringArray result;

    for (const auto& e : entries)
        if (e.kind == kind)
            result.add (e.detail);

    return result;
}

namespace
{
    // Fixed bridge scripts are built once and matched exactly; scripts that carry values are
    // matched by prefix.
    ViewLog::Kind kindOfScript (const juce::String& script)
    {
        using Kind = ViewLog::Kind;
        static const auto installer = bridge::installerScript();
        static const auto styleFix = bridge::styleFixScript();
        static const auto wiring = bridge::splashWiringScript();
        static const auto show = bridge::splashCallScript ("show('splash')");
        // The splash call is cut just after "setValues(", so every setValues call matches whatever
        // its arguments.
        static const auto values = bridge::splashCallScript ("setValues(").upToFirstOccurrenceOf ("setValues(", true, false);

        if (script == installer)
            return Kind::installer;
        if (script == styleFix)
            return Kind::styleFix;
        if (script.startsWith ("if(window.TB){TB.setParam("))
            return Kind::fullSync;
        if (script.startsWith ("if(window.TB){TB.setVU("))
            return Kind::meterPush;
        if (script == wiring)
            return Kind::splashWiring;
        if (script == show)
            return Kind::splashShow;
        if (script.startsWith (values))
            return Kind::splashValues;
        return Kind::otherScript;
    }
} // namespace

LivePageView::LivePageView (Setup setup, std::shared_ptr<ViewLog> logIn, std::function<void (const juce::var&)> onProbeAnswer)
    : log (std::move (logIn))
{
    // The plug-in's own view, with every call recorded on its way through.
    setup.provider = [provider = std::move (setup.provider), l = log] (const juce::String& path)
    {
        l->add (ViewLog::Kind::request, path);
        return provider (path);
    };
    setup.onEvent = [onEvent = std::move (setup.onEvent), l = log] (const juce::var& payload)
    {
        l->add (ViewLog::Kind::event, juce::JSON::toString (payload, true));
        if (onEvent != nullptr)
            onEvent (payload);
    };
    // Captures this, so queued probes run once the page reports it has loaded.
    setup.onPageLoaded = [this, loaded = std::move (setup.onPageLoaded), l = log]
    {
        l->add (ViewLog::Kind::loaded);
        if (loaded != nullptr)
            loaded();
        pageLoaded();
    };
    // Probe answers arrive as events of this name and go to the callback, not the logged onEvent.
    setup.otherEvents[kProbeEvent] = std::move (onProbeAnswer);

    // Constructing and constructed bracket the build, so entries logged during construction can be
    // told apart.
    log->add (ViewLog::Kind::constructing);
    view = webPageViews() (std::move (setup));
    log->add (ViewLog::Kind::constructed);
}

// The flag is shared with LiveViews' slot, so live() stops returning this view once it is gone.
LivePageView::~LivePageView()
{
    *alive = false;
}

juce::Component& LivePageView::component()
{
    return view->component();
}

void LivePageView::goToPage()
{
    log->add (ViewLog::Kind::navigate);
    // Set before navigating, so probes issued during the load are queued.
    loading = true;
    view->goToPage();
}

void LivePageView::evaluate (const juce::String& script)
{
    log->add (kindOfScript (script), script);
    view->evaluate (script);
}

// Bypasses the log, so probe scripts never appear among the script entries.
void LivePageView::run (const juce::String& script)
{
    view->evaluate (script);
}

void LivePageView::pageLoaded()
{
    loading = false;
    // Queued probes run in the order they were issued.
    for (const auto& script : waitingProbes)
        run (script);
    waitingProbes.clear();
}

// A throwing or undefined expression answers null, tagged with the probe's id.
void LivePageView::probe (int id, const juce::String& expression)
{
    // A page without the native backend cannot answer; the prober times out.
    const auto script = juce::String ("(function(){var v=null;try{v=(" + expression + ");}catch(e){v=null;}"
                                                         "if(window.__JUCE__&&window.__JUCE__.backend)window.__JUCE__.backend.emitEvent('"
         + juce::String (kProbeEvent) + "',{id:" + juce::String (id) + ",value:v===undefined?null:v});})();");

    if (loading)
        waitingProbes.add (script);
    else
        run (script);
}

PageViewFactory LiveViews::factory()
{
    return [this] (PageView::Setup setup) -> std::unique_ptr<PageView>
    {
        auto log = std::make_shared<ViewLog>();
        // An eventId of "tbbrand" marks the splash; any other view replaces the editor slot.
        const bool isSplash = setup.eventId == "tbbrand";

        {
            // Published before the view is built, so that the driver sees its construction.
            const std::scoped_lock guard (lock);
            (isSplash ? splash : editor) = Slot{nullptr, nullptr, log};
        }

        auto view = std::make_unique<LivePageView> (std::move (setup), log, [this] (const juce::var& payload)
                                                    { answerProbe (payload); });
        // Until these are filled in, the slot's flag is null and live() returns null.
        auto& slot = isSplash ? splash : editor;
        slot.view = view.get();
        slot.alive = view->liveness();
        return view;
    };
}

LivePageView* LiveViews::live (const Slot& slot) const
{
    // Null when no view has been published yet or its view has been destroyed.
    return slot.alive != nullptr && *slot.alive ? slot.view : nullptr;
}

LivePageView* LiveViews::editorView() const
{
    return live (editor);
}

LivePageView* LiveViews::splashView() const
{
    return live (splash);
}

std::shared_ptr<ViewLog> LiveViews::editorLog() const
{
    const std::scoped_lock guard (lock);
    return editor.log;
}

std::shared_ptr<ViewLog> LiveViews::splashLog() const
{
    const std::scoped_lock guard (lock);
    return splash.log;
}

std::shared_ptr<LiveViews::Probe> LiveViews::openProbe()
{
    const std::scoped_lock guard (lock);
    auto probe = std::make_shared<Probe>();
    // Ids start at 1 and only grow.
    probe->id = ++lastProbeId;
    probes[probe->id] = probe;
    return probe;
}

void LiveViews::closeProbe (int id)
{
    const std::scoped_lock guard (lock);
    probes.erase (id);
}

// Answers for unknown or already closed ids are dropped.
void LiveViews::answerProbe (const juce::var& payload)
{
    const std::scoped_lock guard (lock);
    const auto it = probes.find (static_cast<int> (payload["id"]));

    if (it == probes.end())
        return;

    // The value is stored before the signal, so a waiter woken by answered can read it.
    it->second->value = payload["value"];
    it->second->answered.signal();
}
} // namespace tb::e2e
