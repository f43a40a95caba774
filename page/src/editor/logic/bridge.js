// window.TB, the page's side of the bridge to the native editor.

// Installs the functions the native side calls. An onParam already present (the native
// installer's emitter, or a test's recorder) is kept; otherwise a do-nothing one stands in
// until the installer replaces it.
export function installBridge(win, controller) {
    const tb = win.TB ?? (win.TB = {});
    tb.setParam = (bind, value) => controller.setParam(bind, value);
    if (!tb.onParam)
        tb.onParam = () => {};
    tb.setVU = (input, output) => controller.setVU(input, output);
    tb.setGR = (grDb) => controller.setGR(grDb);
    tb.assistResult = (record) => controller.assistResult(record);
    tb.setAssist = (word) => controller.setAssist(word);
    return tb;
}

// The page's outlet: looks up window.TB.onParam at every call, since the native side
// replaces it after load. A throwing outlet must not break the gesture that called it.
export function makeEmitter(win) {
    return (bind, value) => {
        const tb = win.TB;
        if (typeof tb?.onParam !== 'function')
            return;
        try {
            tb.onParam(bind, value);
        }
        catch {
            // The state change that went with the gesture stands.
        }
    };
}

// The controller's environment in a browser window.
export function browserEnv(win) {
    return {
        now: () => win.Date.now(),
        setTimeout: (fn, ms) => win.setTimeout(fn, ms),
        clearTimeout: (id) => win.clearTimeout(id),
        setInterval: (fn, ms) => win.setInterval(fn, ms),
        clearInterval: (id) => win.clearInterval(id),
        requestFrame: (fn) => win.requestAnimationFrame(fn),
        cancelFrame: (id) => win.cancelAnimationFrame(id),
        emit: makeEmitter(win),
    };
}
