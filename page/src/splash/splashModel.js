// The splash's state and hold timer, free of React and the DOM so it runs under a fake clock.
import { DEFAULT_PRODUCT_NAME, DEFAULT_VERSION, isRecord, resolveHoldMs, textValues } from './values.js';

export const VIEW_HIDDEN = 'hidden';
export const VIEW_SPLASH = 'splash';

const RECORD_FIELDS = ['productName', 'version'];

// `getControls` returns the control object (window.TB.brand in the page) or nothing. Its
// `SPLASH_HOLD_MS` and `onDismiss` are read at the moment they are needed, because the native
// side replaces `onDismiss` once it has wired the page.
// `timers` supplies setTimeout / clearTimeout (the window's in the page, a fake one in tests).
export function createSplashModel(getControls, timers) {
    let state = { view: VIEW_HIDDEN, productName: DEFAULT_PRODUCT_NAME, version: DEFAULT_VERSION };
    let holdTimer = null;
    const listeners = new Set();

    function update(changes) {
        state = { ...state, ...changes };
        for (const listener of listeners)
            listener();
    }

    function clearHold() {
        if (holdTimer !== null) {
            timers.clearTimeout(holdTimer);
            holdTimer = null;
        }
    }

    function hide() {
        clearHold();
        if (state.view === VIEW_HIDDEN)
            return;
        update({ view: VIEW_HIDDEN });
        const controls = getControls();
        if (controls && typeof controls.onDismiss === 'function')
            controls.onDismiss();
    }

    // A show while the splash is up restarts the hold from this moment.
    function show(viewName, record) {
        if (viewName !== VIEW_SPLASH)
            return;
        clearHold();
        const changes = { view: VIEW_SPLASH };
        if (isRecord(record)) {
            for (const key of RECORD_FIELDS) {
                if (key in record)
                    changes[key] = record[key];
            }
        }
        update(changes);
        holdTimer = timers.setTimeout(() => {
            holdTimer = null;
            hide();
        }, resolveHoldMs(getControls()?.SPLASH_HOLD_MS));
    }

    function setValues(record) {
        const values = textValues(record);
        if (values !== null && Object.keys(values).length > 0)
            update(values);
    }

    return {
        show,
        hide,
        setValues,
        dispose: clearHold,
        getState: () => state,
        subscribe(listener) {
            listeners.add(listener);
            return () => listeners.delete(listener);
        },
    };
}
