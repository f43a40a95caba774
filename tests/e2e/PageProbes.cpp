/*
 * Reads and drives the editor and splash pages from the test side by running JavaScript in the
 * live views. Each read function sends a probe script whose value is one JSON text, gets it back
 * through probeJson as a parsed var, and copies its fields into a state struct. When no object
 * comes back, the struct keeps its defaults, with answered false. The ASSIST scripts get the
 * page's controller helpers spliced in by withController. Run watchAssistOnPage before
 * readAssistPage to get recorded changes, and instrumentEditorPage before readEditorPage to get
 * non-zero frame and pointer counts.
 */
#include "PageProbes.h"

#include "Driver.h"

namespace tb::e2e
{
namespace
{
    // Its value is one JSON text, so that nested values cross the bridge as they are.
    const char* const kEditorProbe = R"JS(
(function () {
    function q(s) { return document.querySelector(s); }
    function box(e) {
        if (!e) return null;
        var r = e.getBoundingClientRect();
        return { x: r.left, y: r.top, w: r.width, h: r.height };
    }
    function text(s) { var e = q(s); return e ? e.textContent : ''; }
    var tb = window.TB;
    var needle = q('.op-col-left .op-face-needle');
    function rowsOf(bind) {
        var rows = [];
        document.querySelectorAll('.op-dd[data-bind="' + bind + '"] .op-list-row').forEach(function (r) {
            rows.push({ text: r.textContent, box: box(r) });
        });
        return rows;
    }
    return JSON.stringify({
        fresh: !window.__e2eOldPage,
        frames: window.__e2eFrames || 0,
        input: window.__e2eInput ? JSON.stringify(window.__e2eInput) + ' at page time ' + Math.round(performance.now()) : '',
        visibility: document.visibilityState,
        viewport: { x: 0, y: 0, w: window.innerWidth, h: window.innerHeight },
        hasBridge: !!tb,
        outlet: tb && typeof tb.onParam === 'function' ? String(tb.onParam) : '',
        charset: document.characterSet,
        pageText: document.body ? document.body.innerText : '',
        limitLit: !!q('.op-limit.on'),
        limit: box(q('.op-limit')),
        osLiveShown: text('.op-dd[data-bind="os.live"] .op-dd-value'),
        osLiveFace: box(q('.op-dd[data-bind="os.live"] .op-dd-face')),
        osLiveRows: rowsOf('os.live'),
        osRenderShown: text('.op-dd[data-bind="os.render"] .op-dd-value'),
        osRenderFace: box(q('.op-dd[data-bind="os.render"] .op-dd-face')),
        osRenderRows: rowsOf('os.render'),
        globalOn: !!q('.op-global.on'),
        globalSwitch: box(q('.op-global')),
        vuRefShown: text('.op-dd[data-bind="vu.ref"] .op-dd-value'),
        needle: needle ? needle.getAttribute('transform') : ''
    });
})()
)JS";

    // Counts the page's animation frames (which run only while it paints) and the pointer events
    // that reach it. Not part of the plain probe: a frame loop costs the page CPU.
    const char* const kInstrumentation = R"JS(
(function () {
    if (window.__e2eFrames === undefined) {
        window.__e2eFrames = 0;
        var count = function () { window.__e2eFrames++; requestAnimationFrame(count); };
        requestAnimationFrame(count);
        // What reached the page from the pointer, for the failure messages.
        window.__e2eInput = { mousemove: 0, mousedown: 0, mouseup: 0, click: 0 };
        Object.keys(window.__e2eInput).forEach(function (type) {
            document.addEventListener(type, function (e) {
                window.__e2eInput[type]++;
                if (type !== 'mousemove')
                    window.__e2eInput[type + 'At'] = Math.round(performance.now()) + ' ' + (e.target && e.target.className) + ' ' + e.clientX + ',' + e.clientY;
            }, true);
        });
    }
    return true;
})()
)JS";

    // The page keeps its state in one controller object, which every knob component is given as
    // a prop; React keeps the props on the fiber it hangs on the knob's element.
    const char* const kFindController = R"JS(
    function findController() {
        var knob = document.querySelector('.op-knob[data-bind="input.gain"]');
        if (!knob) return null;
        var key = Object.keys(knob).find(function (k) { return k.indexOf('__reactFiber$') === 0; });
        for (var f = key ? knob[key] : null; f; f = f['return'])
            if (f.memoizedProps && f.memoizedProps.controller && f.memoizedProps.controller.getSnapshot)
                return f.memoizedProps.controller;
        return null;
    }
    function knobsOf(s) {
        return { assist: s.assist, inputGain: s.inputGain, peakReduction: s.peakReduction, outputGain: s.outputGain };
    }
)JS";

    // Installs the watch once, on window.__e2eAssist; a second call returns true without
    // subscribing again. It returns false when no gain knob or controller is found, so the caller
    // can retry later. record stores a snapshot only when its JSON differs from the last one, and
    // stops at 5000 entries. The first call to record, made right away, stores the starting state
    // as changes[0].
    const char* const kWatchAssist = R"JS(
(function () {
    if (window.__e2eAssist) return true;
    var controller = findController();
    if (!controller) return false;
    var watch = { controller: controller, changes: [], last: '' };
    var record = function () {
        var k = knobsOf(controller.getSnapshot());
        var line = JSON.stringify(k);
        if (line === watch.last || watch.changes.length >= 5000) return;
        watch.last = line;
        watch.changes.push(k);
    };
    controller.subscribe(record);
    record();
    window.__e2eAssist = watch;
    return true;
})()
)JS";

    // Without a watch it still reads the current snapshot through findController, but changes is
    // then an empty list. It needs findController and knobsOf, which withController puts inside
    // the function.
    const char* const kAssistProbe = R"JS(
(function () {
    function q(s) { return document.querySelector(s); }
    function box(e) {
        if (!e) return null;
        var r = e.getBoundingClientRect();
        return { x: r.left, y: r.top, w: r.width, h: r.height };
    }
    function text(s) { var e = q(s); return e ? e.textContent : ''; }
    function knobText(bind) { return text('.op-knob[data-bind="' + bind + '"] .op-knob-value'); }
    var watch = window.__e2eAssist;
    var controller = watch ? watch.controller : findController();
    var s = controller ? controller.getSnapshot() : null;
    return JSON.stringify({
        watching: !!watch,
        now: s ? knobsOf(s) : null,
        stale: s ? !!s.assistStale : false,
        label: text('.op-assist-label'),
        button: box(q('.op-assist-btn')),
        depthCaret: box(q('.op-depth-caret')),
        depthRows: Array.prototype.map.call(document.querySelectorAll('.op-depth-row'), function (r) {
            var name = r.querySelector('.op-depth-name');
            return { text: name ? name.textContent : r.textContent, box: box(r) };
        }),
        inputText: knobText('input.gain'),
        reductionText: knobText('peak.reduction'),
        outputText: knobText('output.gain'),
        changes: watch ? watch.changes : []
    });
})()
)JS";

    // shown is true while a scrim element exists; model is empty when there is no model element.
    const char* const kSplashProbe = R"JS(
(function () {
    var model = document.querySelector('.tb-splash-model');
    return JSON.stringify({
        shown: !!document.querySelector('.tb-splash-scrim'),
        model: model ? model.textContent : ''
    });
})()
)JS";

    // The page's box() gives null for a missing element, which ends up here as an empty rectangle,
    // so clickOnPage refuses to click it.
    juce::Rectangle<float> boxOf (const juce::var& v)
    {
        if (! v.isObject())
            return {};

        return {static_cast<float> (v["x"]), static_cast<float> (v["y"]), static_cast<float> (v["w"]), static_cast<float> (v["h"])};
    }

    // "rotate(39 131 120)" gives 39.
    bool rotationOf (const juce::String& transform, double& degrees)
    {
        // A needle with no transform comes through as an empty string and gives false, leaving
        // degrees untouched.
        if (! transform.startsWith ("rotate("))
            return false;

        // Only the first number is taken: the text up to the first space, so "rotate(39 131 120)"
        // gives "39". Without a space the whole rest, such as "39)", is parsed, and its leading
        // number is still used.
        degrees = transform.fromFirstOccurrenceOf ("rotate(", false, false).upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
        return true;
    }
} // namespace

EditorPageState readEditorPage (LiveViews& views)
{
    const auto v = probeJson (
        views, [&views]
        { return views.editorView(); },
        kEditorProbe);
    EditorPageState s;

    // A probe that got no answer, or no parseable object, leaves every field at its default with
    // answered false.
    if (! v.isObject())
        return s;

    s.answered = true;
    s.fresh = v["fresh"];
    // Stays 0 until instrumentEditorPage has run, since the page reports window.__e2eFrames || 0.
    s.framesPainted = v["frames"];
    s.pointerSeen = v["input"].toString();
    s.visibility = v["visibility"].toString();
    s.viewport = boxOf (v["viewport"]);
    s.hasBridge = v["hasBridge"];
    s.outlet = v["outlet"].toString();
    s.charset = v["charset"].toString();
    s.pageText = v["pageText"].toString();
    s.limitLit = v["limitLit"];
    s.limit = boxOf (v["limit"]);
    s.osLiveShown = v["osLiveShown"].toString();
    s.osLiveFace = boxOf (v["osLiveFace"]);
    s.vuRefShown = v["vuRefShown"].toString();
    // hasInputNeedle is false, and inputNeedleDeg stays 0.0, when the needle is missing or its
    // transform is not a rotation.
    s.hasInputNeedle = rotationOf (v["needle"].toString(), s.inputNeedleDeg);

    s.osRenderShown = v["osRenderShown"].toString();
    s.osRenderFace = boxOf (v["osRenderFace"]);
    s.globalOn = v["globalOn"];
    s.globalSwitch = boxOf (v["globalSwitch"]);

    // One loop fills both lists through pointers to the members. A key whose value is not an array
    // is skipped, so a closed list stays empty.
    for (const auto& [key, rows] : {std::pair ("osLiveRows", &s.osLiveRows), std::pair ("osRenderRows", &s.osRenderRows)})
        if (const auto* list = v[key].getArray())
            for (const auto& row : *list)
                rows->push_back ({row["text"].toString(), boxOf (row["box"])});

    return s;
}

bool instrumentEditorPage (LiveViews& views)
{
    // The instrumentation script always returns true, so any bool answer means the page ran it; a
    // page that did not answer gives something that is not a bool.
    return evaluateIn (
               views, [&views]
               { return views.editorView(); },
               kInstrumentation)
        .isBool();
}

void markEditorPageAsOld (const LiveViews& views, const juce::String& thenScript)
{
    // The flag comes first in the same text, so it is set in the page before thenScript starts. A
    // later readEditorPage reports fresh false until a reload drops the window's properties.
    runInEditorPage (views, "window.__e2eOldPage=true;" + thenScript);
}

void runInEditorPage (const LiveViews& views, const juce::String& script)
{
    // The view is looked up on the message thread, where the views are kept. The script is
    // captured by value; if no editor view exists at that point, nothing runs.
    onMessageThread ([&views, script]
                     {
                         if (auto* view = views.editorView())
                             view->run (script); });
}

namespace
{
    AssistPageState::Knobs knobsOf (const juce::var& v)
    {
        // Used both for the current snapshot and for each recorded change. A field the object
        // lacks reads as an empty string or 0.
        return {v["assist"].toString(), static_cast<double> (v["inputGain"]), static_cast<double> (v["peakReduction"]), static_cast<double> (v["outputGain"])};
    }

    juce::String withController (const char* script)
    {
        // The helpers go inside the probe's function, so that nothing is left in the page's scope.
        const auto body = juce::String (script).trim();
        // Inserts the helper functions right after the first "(function () {" of the trimmed
        // script, so findController and knobsOf are local to that function. A script without that
        // opening gets nothing inserted.
        return body.replaceFirstOccurrenceOf ("(function () {", "(function () {" + juce::String (kFindController));
    }
} // namespace

bool watchAssistOnPage (LiveViews& views)
{
    const auto answer = evaluateIn (
        views, [&views]
        { return views.editorView(); },
        withController (kWatchAssist));
    // True only for the bool true. False covers both a page without a controller yet (the script
    // returned false) and no answer.
    return answer.isBool() && static_cast<bool> (answer);
}

AssistPageState readAssistPage (LiveViews& views)
{
    const auto v = probeJson (
        views, [&views]
        { return views.editorView(); },
        withController (kAssistProbe));
    AssistPageState s;

    if (! v.isObject())
        return s;

    // Unlike readEditorPage, answered here also needs a controller snapshot, so a page that
    // replied without finding its controller counts as not answered.
    s.answered = v["now"].isObject();
    s.watching = v["watching"];
    s.now = knobsOf (v["now"]);
    s.stale = v["stale"];
    s.label = v["label"].toString();
    s.button = boxOf (v["button"]);
    s.depthCaret = boxOf (v["depthCaret"]);

    if (const auto* list = v["depthRows"].getArray())
        for (const auto& row : *list)
            s.depthRows.push_back ({row["text"].toString(), boxOf (row["box"])});

    s.inputText = v["inputText"].toString();
    s.reductionText = v["reductionText"].toString();
    s.outputText = v["outputText"].toString();

    // Entries keep the page's order, one per distinct state, up to the 5000 the watch keeps.
    if (const auto* list = v["changes"].getArray())
        for (const auto& change : *list)
            s.changes.push_back (knobsOf (change));

    return s;
}

SplashPageState readSplashPage (LiveViews& views)
{
    // The same probe path as the editor reads, but against the splash view.
    const auto v = probeJson (
        views, [&views]
        { return views.splashView(); },
        kSplashProbe);
    SplashPageState s;

    if (! v.isObject())
        return s;

    s.answered = true;
    s.splashShown = v["shown"];
    s.modelLine = v["model"].toString();
    return s;
}

juce::String timesSign()
{
    // Built from the code point, so the result does not depend on how this source file is encoded.
    return juce::String::charToString (static_cast<juce::juce_wchar> (0x00D7));
}

juce::String minusSign()
{
    return juce::String::charToString (static_cast<juce::juce_wchar> (0x2212));
}

juce::String oversamplingLabel (int factor)
{
    // For example, 8 gives "8×".
    return juce::String (factor) + timesSign();
}
} // namespace tb::e2e
