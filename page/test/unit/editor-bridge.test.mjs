import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installBridge, makeEmitter } from '../../src/editor/logic/bridge.js';
import { EditorController } from '../../src/editor/logic/editorController.js';

// The bridge never runs the clock; the controller only needs something to hold.
const idle = () => 0;
const quietEnv = (emit = idle) => ({
    now: () => 1000, setTimeout: idle, clearTimeout: idle, setInterval: idle, clearInterval: idle,
    requestFrame: idle, cancelFrame: idle, emit,
});

test('installs every function on a new TB, with a do-nothing onParam', () => {
    const win = {};
    const c = new EditorController(quietEnv());
    installBridge(win, c);
    for (const name of ['setParam', 'onParam', 'setVU', 'setGR', 'assistResult', 'setAssist'])
        assert.equal(typeof win.TB[name], 'function', name);
    assert.equal(win.TB.onParam('input.gain', 1), undefined);
    win.TB.setParam('peak.reduction', 55);
    win.TB.setGR(-4.2);
    assert.equal(c.state.peakReduction, 55);
    assert.equal(c.meters.target.gr, 4.2);
    assert.equal(c.meters.live, true);
});

test('keeps an onParam that is already there and replaces the other functions', () => {
    const calls = [];
    const onParam = (b, v) => calls.push([b, v]);
    const stale = () => 'old';
    const win = { TB: { onParam, setParam: stale, setVU: stale, extra: 7 } };
    installBridge(win, new EditorController(quietEnv()));
    assert.equal(win.TB.onParam, onParam);
    assert.notEqual(win.TB.setParam, stale);
    assert.notEqual(win.TB.setVU, stale);
    assert.equal(win.TB.extra, 7);
});

test('the emitter reads onParam at each call, swallows its exceptions and tolerates its absence', () => {
    const win = {};
    const emit = makeEmitter(win);
    emit('input.gain', 1);
    win.TB = {};
    emit('input.gain', 2);
    win.TB.onParam = 5;
    emit('input.gain', 3);

    const calls = [];
    win.TB.onParam = (b, v) => calls.push([b, v]);
    emit('input.gain', 4);
    win.TB.onParam = () => {
        throw new Error('native side not ready');
    };
    assert.doesNotThrow(() => emit('input.gain', 5));
    assert.deepEqual(calls, [['input.gain', 4]]);
});

test('a throwing onParam does not undo the gesture', () => {
    const win = { TB: { onParam: () => { throw new Error('x'); } } };
    const c = new EditorController(quietEnv(makeEmitter(win)));
    installBridge(win, c);
    c.toggle('mode.limit');
    c.knobReset('peak.reduction');
    assert.equal(c.state.limit, true);
    assert.equal(c.state.peakReduction, 0);
});
