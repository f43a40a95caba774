// Fills in window.TB.brand, the object through which the native side drives the splash.
import { DEFAULT_HOLD_MS } from './values.js';

const noop = () => {};

// Everything is set in one synchronous step: the native wiring script treats an existing
// window.TB.brand as ready to receive calls, so it must never see a half-filled object.
export function installBrand(win, model) {
    if (!win.TB)
        win.TB = {};
    if (!win.TB.brand)
        win.TB.brand = {};
    const brand = win.TB.brand;

    // A hold time set before the page loaded wins, unless it is 0.
    if (!brand.SPLASH_HOLD_MS)
        brand.SPLASH_HOLD_MS = DEFAULT_HOLD_MS;
    brand.show = model.show;
    brand.hide = model.hide;
    brand.setValues = model.setValues;
    if (typeof brand.onDismiss !== 'function')
        brand.onDismiss = noop;
    return brand;
}

export const BRAND_READY_EVENT = 'tb-brand-ready';

export function announceReady(win) {
    try {
        win.dispatchEvent(new Event(BRAND_READY_EVENT));
    } catch {
        // The splash works without the event; a host that refuses it loses nothing.
    }
}
