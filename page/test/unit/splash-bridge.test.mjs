import { test } from 'node:test';
import assert from 'node:assert/strict';
import { announceReady, installBrand } from '../../src/splash/brandBridge.js';
import { createSplashModel } from '../../src/splash/splashModel.js';

function install(win) {
    const timers = { setTimeout: () => 1, clearTimeout: () => {} };
    const model = createSplashModel(() => win.TB && win.TB.brand, timers);
    return { brand: installBrand(win, model), model };
}

test('creates window.TB and window.TB.brand when absent and fills in every member', () => {
    const win = {};
    const { brand, model } = install(win);
    assert.equal(win.TB.brand, brand);
    assert.equal(brand.SPLASH_HOLD_MS, 1500);
    for (const name of ['show', 'hide', 'setValues', 'onDismiss'])
        assert.equal(typeof brand[name], 'function', name);

    brand.setValues({ productName: 'VARELLO' });
    brand.show('splash');
    assert.deepEqual(model.getState(), { view: 'splash', productName: 'VARELLO', version: 'V1.0' });
    brand.hide();
    assert.equal(model.getState().view, 'hidden');
});

test('keeps what is already there: other TB members, the brand object, its hook and hold time', () => {
    const onParam = () => {};
    const onDismiss = () => {};
    const existing = { SPLASH_HOLD_MS: 3000, onDismiss, extra: 1 };
    const win = { TB: { onParam, brand: existing } };
    const { brand } = install(win);
    assert.equal(brand, existing);
    assert.equal(win.TB.onParam, onParam);
    assert.equal(brand.onDismiss, onDismiss);
    assert.equal(brand.SPLASH_HOLD_MS, 3000);
    assert.equal(brand.extra, 1);
});

test('a zero or missing hold time becomes 1500; a hook that is no function is replaced', () => {
    const cases = [
        [{ SPLASH_HOLD_MS: 0 }, 1500],
        [{ SPLASH_HOLD_MS: undefined }, 1500],
        [{ SPLASH_HOLD_MS: 250 }, 250],
    ];
    for (const [brand, expected] of cases) {
        const win = { TB: { brand: { ...brand, onDismiss: 'none' } } };
        install(win);
        assert.equal(win.TB.brand.SPLASH_HOLD_MS, expected);
        assert.equal(typeof win.TB.brand.onDismiss, 'function');
    }
});

test('announceReady dispatches "tb-brand-ready" and swallows a failing dispatch', () => {
    const seen = [];
    const target = new EventTarget();
    target.addEventListener('tb-brand-ready', (event) => seen.push(event.type));
    announceReady(target);
    assert.deepEqual(seen, ['tb-brand-ready']);

    assert.doesNotThrow(() => announceReady({ dispatchEvent() { throw new Error('refused'); } }));
    assert.doesNotThrow(() => announceReady({}));
});
