#pragma once

#include "editor/PageView.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tb::e2e
{
// Seconds on a monotonic clock shared by every record of a run.
double nowSeconds();

// What happened to one real web view, in order, with the time of each entry. Written on the
// message thread, read from the driver thread.
class ViewLog
{
public:
    // Entry kinds; a script the view was asked to run is recorded by what it is.
    enum class Kind
    {
        constructing,    // the web view is being built
        constructed,     // the constructor returned
        navigate,        // sent to the provider's root
        request,         // the provider was asked for a path
        loaded,          // a page under the provider's root finished loading
        event,           // the page emitted the view's event
        installer,
        styleFix,
        fullSync,
        meterPush,
        splashWiring,
        splashValues,
        splashShow,
        otherScript
    };

    void add (Kind kind, const juce::String& detail = {});

    int count (Kind kind) const;
    // Time of the first entry of this kind, or a negative number when there is none.
    double firstTime (Kind kind) const;
    double lastTime (Kind kind) const;
    // Time of the first entry of this kind whose detail contains `text`, or a negative number.
    double firstTimeWith (Kind kind, const juce::String& text) const;
    // Entries of this kind before the given time.
    int countBefore (Kind kind, double seconds) const;
    // Entries of `kind` after the last entry of `since` (all of them when there is none).
    int countSinceLast (Kind kind, Kind since) const;
    // The details of every entry of this kind, in order.
    juce::StringArray details (Kind kind) const;

private:
    struct Entry
    {
        double seconds;
        Kind kind;
        juce::String detail;
    };

    mutable std::mutex lock;
    std::vector<Entry> entries;
};

// A page view over the plug-in's own web view (what tb::webPageViews makes) that records what it
// is asked to do and what the page does, and can run the test's own probes. A probe's value comes
// back as an event of its own: the views run their scripts without a result.
class LivePageView final : public PageView
{
public:
    static constexpr const char* kProbeEvent = "e2eprobe";

    LivePageView (Setup setup, std::shared_ptr<ViewLog> log, std::function<void (const juce::var&)> onProbeAnswer);
    ~LivePageView() override;

    juce::Component& component() override;
    void goToPage() override;
    void evaluate (const juce::String& script) override;

    // Runs a script the editor did not send, without a result.
    void run (const juce::String& script);
    // Evaluates `expression` in the page and sends its value back as probe `id`. A probe asked
    // for before the view has its page, or while it loads one, waits for the page: the document
    // before it cannot answer.
    void probe (int id, const juce::String& expression);

    // True until the view is destroyed.
    std::shared_ptr<const bool> liveness() const { return alive; }

private:

    void pageLoaded();

    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    std::shared_ptr<ViewLog> log;
    bool loading = true; // no page of ours yet
    juce::StringArray waitingProbes;
    std::unique_ptr<PageView> view;
};

// The factory handed to the editor: makes live views and keeps the latest editor view
// ("tbparam") and splash view ("tbbrand") with their logs. Message thread only, except the logs.
class LiveViews
{
public:
    PageViewFactory factory();

    // The view while it exists, else nullptr. Message thread.
    LivePageView* editorView() const;
    LivePageView* splashView() const;

    // Logs of the latest views; they outlive the views. Empty before the first view is made.
    std::shared_ptr<ViewLog> editorLog() const;
    std::shared_ptr<ViewLog> splashLog() const;

    // A probe waiting for its value; any thread.
    struct Probe
    {
        int id = 0;
        juce::WaitableEvent answered{true};
        juce::var value;
    };

    std::shared_ptr<Probe> openProbe();
    void closeProbe (int id);

private:
    void answerProbe (const juce::var& payload);

    struct Slot
    {
        LivePageView* view = nullptr;
        std::shared_ptr<const bool> alive;
        std::shared_ptr<ViewLog> log;
    };

    LivePageView* live (const Slot& slot) const;

    mutable std::mutex lock; // guards the log pointers and the probes, which the driver thread uses
    Slot editor, splash;
    std::map<int, std::shared_ptr<Probe>> probes;
    int lastProbeId = 0;
};
} // namespace tb::e2e
