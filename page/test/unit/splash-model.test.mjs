import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createSplashModel } from '../../src/splash/splashModel.js';

// A manual clock: `advance` fires the due timers in time order.
function fakeTimers() {
    let now = 0;
    let nextId = 1;
    const pending = new Map();
    return {
        setTimeout(callback, ms) {
            pending.set(nextId, { at: now + ms, callback });
            return nextId++;
        },
        clearTimeout(id) {
            pending.delete(id);
        },
        advance(ms) {
            const end = now + ms;
            for (;;) {
                const due = [...pending].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
                if (!due)
                    break;
                pending.delete(due[0]);
                now = due[1].at;
                due[1].callback();
            }
            now = end;
        },
        get pendingCount() {
            return pending.size;
        },
    };
}

// A model wired to a control object whose onDismiss counts its calls, as the native side's does.
function fixture(controls = {}) {
    const timers = fakeTimers();
    const brand = { SPLASH_HOLD_MS: 1500, ...controls };
    let dismissals = 0;
    if (!('onDismiss' in controls))
        brand.onDismiss = () => { dismissals++; };
    const model = createSplashModel(() => brand, timers);
    return { model, brand, timers, dismissals: () => dismissals };
}

test('the hold hides the splash exactly at its end and dismisses once', () => {
    const { model, timers, dismissals } = fixture();
    assert.equal(model.getState().view, 'hidden');
    model.show('splash');
    assert.equal(model.getState().view, 'splash');
    timers.advance(1499);
    assert.equal(model.getState().view, 'splash');
    assert.equal(dismissals(), 0);
    timers.advance(1);
    assert.equal(model.getState().view, 'hidden');
    assert.equal(dismissals(), 1);
    timers.advance(10000);
    assert.equal(dismissals(), 1);
});

test('a second show restarts the hold from that moment', () => {
    const { model, timers, dismissals } = fixture();
    model.show('splash');
    timers.advance(1000);
    model.show('splash');
    assert.equal(timers.pendingCount, 1, 'the first hold timer is cleared');
    timers.advance(1499);
    assert.equal(model.getState().view, 'splash', '2499 ms after the first show');
    timers.advance(1);
    assert.equal(model.getState().view, 'hidden');
    assert.equal(dismissals(), 1);
});

test('the hold time is read at each show: 3000 set before a show holds 3 s, 0 means 1500', () => {
    const cases = [
        [3000, 3000],
        [0, 1500],
        [undefined, 1500],
        [400, 400],
    ];
    for (const [holdMs, expectedMs] of cases) {
        const { model, brand, timers, dismissals } = fixture();
        brand.SPLASH_HOLD_MS = holdMs;
        model.show('splash');
        timers.advance(expectedMs - 1);
        assert.equal(model.getState().view, 'splash', `hold ${holdMs}`);
        timers.advance(1);
        assert.equal(model.getState().view, 'hidden', `hold ${holdMs}`);
        assert.equal(dismissals(), 1);
    }

    const { model, brand, timers } = fixture();
    model.show('splash');
    brand.SPLASH_HOLD_MS = 5000;
    timers.advance(1500);
    assert.equal(model.getState().view, 'hidden', 'a change after the show does not stretch the running hold');
});

test('whichever way hides first dismisses; the later ones do nothing', () => {
    const { model, timers, dismissals } = fixture();
    model.show('splash');
    timers.advance(200);
    model.hide();
    assert.equal(dismissals(), 1);
    assert.equal(timers.pendingCount, 0, 'the hide clears the hold');
    model.hide();
    timers.advance(5000);
    model.hide();
    assert.equal(dismissals(), 1);

    model.show('splash');
    model.hide();
    assert.equal(dismissals(), 2, 'a new showing dismisses again');
});

test('hide with nothing showing calls nothing', () => {
    const { model, dismissals } = fixture();
    model.hide();
    assert.equal(dismissals(), 0);
    assert.equal(model.getState().view, 'hidden');
});

test('onDismiss is looked up when the splash hides, so a hook installed later is the one called', () => {
    const { model, brand, timers, dismissals } = fixture();
    model.show('splash');
    const calls = [];
    brand.onDismiss = () => calls.push('native');
    timers.advance(1500);
    assert.deepEqual(calls, ['native']);
    assert.equal(dismissals(), 0);
});

test('a hook that is not a function, or no control object, hides quietly', () => {
    for (const onDismiss of [undefined, null, 'dismiss', {}]) {
        const { model, timers } = fixture({ onDismiss });
        model.show('splash');
        assert.doesNotThrow(() => timers.advance(1500));
        assert.equal(model.getState().view, 'hidden');
    }
    const timers = fakeTimers();
    const model = createSplashModel(() => undefined, timers);
    model.show('splash');
    timers.advance(1499);
    assert.equal(model.getState().view, 'splash', 'no control object means the default hold');
    assert.doesNotThrow(() => timers.advance(1));
    assert.equal(model.getState().view, 'hidden');
});

test('show merges the record fields it is given; other view names change nothing', () => {
    const { model, timers } = fixture();
    model.show('splash', { productName: 'VARELLO', colour: 'pink' });
    assert.deepEqual(model.getState(), { view: 'splash', productName: 'VARELLO', version: 'V1.0' });
    model.show('splash', 'not a record');
    assert.equal(model.getState().productName, 'VARELLO');
    model.hide();

    for (const name of ['hidden', 'editor', undefined, 'SPLASH']) {
        model.show(name, { productName: 'OTHER' });
        assert.equal(model.getState().view, 'hidden', String(name));
        assert.equal(model.getState().productName, 'VARELLO');
        assert.equal(timers.pendingCount, 0);
    }
});

test('setValues stores text and ignores what is not a record', () => {
    const { model } = fixture();
    const seen = [];
    model.subscribe(() => seen.push(model.getState()));
    model.setValues({ productName: 'VARELLO', version: 'V1.0' });
    assert.deepEqual(model.getState(), { view: 'hidden', productName: 'VARELLO', version: 'V1.0' });
    model.setValues({ version: 2 });
    assert.equal(model.getState().version, '2');
    for (const junk of [null, undefined, 'VARELLO', 3, ['VARELLO'], { size: 9 }])
        model.setValues(junk);
    assert.deepEqual(model.getState(), { view: 'hidden', productName: 'VARELLO', version: '2' });
    assert.equal(seen.length, 2, 'ignored calls notify nobody');
    assert.equal(model.getState().view, 'hidden', 'values alone do not show the splash');
});

test('dispose stops a running hold without dismissing', () => {
    const { model, timers, dismissals } = fixture();
    model.show('splash');
    model.dispose();
    timers.advance(5000);
    assert.equal(dismissals(), 0);
    assert.equal(timers.pendingCount, 0);
});

test('an onDismiss that shows again starts a fresh showing', () => {
    const { model, brand, timers } = fixture();
    let calls = 0;
    brand.onDismiss = () => {
        if (++calls === 1)
            model.show('splash');
    };
    model.show('splash');
    timers.advance(1500);
    assert.equal(model.getState().view, 'splash');
    timers.advance(1500);
    assert.equal(model.getState().view, 'hidden');
    assert.equal(calls, 2);
});
