import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
    assistStep, assistVisuals, demoResult, easeOutCubic, glideValues, readAssistResult,
} from '../../src/editor/logic/assist.js';
import { INITIAL_STATE } from '../../src/editor/logic/controls.js';

const at = (patch) => ({ ...INITIAL_STATE, gliding: false, ...patch });
const types = (effects) => effects.map((e) => (e.type === 'emit' ? `emit ${e.bind} ${e.value}` : e.type));

test('state table: press in each state', () => {
    const cases = [
        // state, live, patch, effects
        [at({ assist: 'idle', asMenu: true, assistStale: true }), false,
            { assist: 'listening', assistStale: false, asMenu: false }, ['emit assist.run 1', 'armTimer']],
        [at({ assist: 'listening' }), true,
            { assist: 'idle' }, ['clearTimer', 'emit assist.cancel 1']],
        [at({ assist: 'listening', gliding: true }), true,
            { assist: 'idle' }, ['clearTimer', 'cancelGlide', 'emit assist.cancel 1']],
        [at({ assist: 'set', asFlashAt: 1234, assistStale: true, asMenu: true }), false,
            { assist: 'idle', assistStale: false, asFlashAt: 0, asMenu: false }, []],
    ];
    for (const [state, live, patch, effects] of cases) {
        const step = assistStep(state, { type: 'press', live });
        assert.deepEqual(step.patch, patch, `press in ${state.assist}`);
        assert.deepEqual(types(step.effects), effects, `press in ${state.assist}`);
    }
    const arm = (live) => assistStep(at({}), { type: 'press', live }).effects.find((e) => e.type === 'armTimer').ms;
    assert.equal(arm(true), 20000);
    assert.equal(arm(false), 3200);
});

test('state table: timer, result, glide end, setAssist, touch', () => {
    const listening = at({ assist: 'listening' });
    assert.deepEqual(assistStep(listening, { type: 'timer', live: true }), { patch: { assist: 'idle' }, effects: [] });
    const demo = assistStep(listening, { type: 'timer', live: false });
    assert.deepEqual(demo.effects, [{ type: 'glide', targets: { inputGain: 3, peakReduction: 4 / 12 * 100, outputGain: 6.8 } }]);
    for (const assist of ['idle', 'set']) {
        assert.deepEqual(assistStep(at({ assist }), { type: 'timer', live: false }).effects, []);
        assert.deepEqual(assistStep(at({ assist }), { type: 'result', record: { inputGain: 1 } }).effects, []);
    }

    const result = assistStep(listening, { type: 'result', record: { inputGain: 1.5, peakReduction: 40, outputGain: -2 } });
    assert.equal(result.patch, null);
    assert.deepEqual(types(result.effects), ['clearTimer', 'glide']);
    assert.deepEqual(result.effects[1].targets, { inputGain: 1.5, peakReduction: 40, outputGain: -2 });

    const end = assistStep(listening, {
        type: 'glideEnd', now: 5000, targets: { inputGain: 1.006, peakReduction: 100 / 3, outputGain: -2.125 },
    });
    assert.deepEqual(end.patch, {
        inputGain: 1.006, peakReduction: 100 / 3, outputGain: -2.125, assist: 'set', assistStale: false, asFlashAt: 5000,
    });
    // -2.125 is exact in binary: a half rounds away from zero on the negative side too.
    assert.deepEqual(types(end.effects), ['emit input.gain 1.01', 'emit peak.reduction 33.33', 'emit output.gain -2.13']);

    assert.deepEqual(assistStep(at({ assist: 'set' }), { type: 'setAssist', word: 'idle' }), { patch: { assist: 'idle' }, effects: [] });
    assert.deepEqual(assistStep(at({ assist: 'idle' }), { type: 'setAssist', word: 'listening' }), { patch: { assist: 'listening' }, effects: [] });
    assert.deepEqual(assistStep(at({ assist: 'listening', gliding: true }), { type: 'setAssist', word: 'idle' }),
        { patch: { assist: 'idle' }, effects: [{ type: 'cancelGlide' }] });
    assert.deepEqual(assistStep(at({ assist: 'listening', gliding: true }), { type: 'setAssist', word: 'listening' }),
        { patch: { assist: 'listening' }, effects: [] });
    // With a host, 'listening' restarts the give-up, unless a result is gliding in.
    for (const assist of ['idle', 'listening', 'set'])
        assert.deepEqual(assistStep(at({ assist }), { type: 'setAssist', word: 'listening', live: true }),
            { patch: { assist: 'listening' }, effects: [{ type: 'armTimer', ms: 20000 }] }, assist);
    assert.deepEqual(assistStep(at({ assist: 'listening', gliding: true }), { type: 'setAssist', word: 'listening', live: true }).effects, []);
    for (const word of ['set', 'IDLE', undefined, 1])
        assert.deepEqual(assistStep(listening, { type: 'setAssist', word }), { patch: null, effects: [] }, String(word));

    const fresh = at({ assist: 'set' });
    for (const bind of ['input.gain', 'peak.reduction', 'output.gain'])
        assert.deepEqual(assistStep(fresh, { type: 'touch', bind }).patch, { assistStale: true }, bind);
    assert.equal(assistStep(fresh, { type: 'touch', bind: 'mix.wetdry' }).patch, null);
    assert.equal(assistStep(at({ assist: 'set', assistStale: true }), { type: 'touch', bind: 'input.gain' }).patch, null);
    assert.equal(assistStep(at({ assist: 'listening' }), { type: 'touch', bind: 'input.gain' }).patch, null);
});

test('demo result: PEAK REDUCTION meets the depth through the demo model', () => {
    const cases = [
        ['MODERATE', false, 33.33],
        ['MILD', false, 16.67],
        ['AGGRESSIVE', false, 50],
        ['MODERATE', true, 22.22],
        ['AGGRESSIVE', true, 33.33],
    ];
    for (const [assistInt, limit, pr] of cases) {
        const r = demoResult({ assistInt, limit });
        assert.equal(Math.round(r.peakReduction * 100) / 100, pr, `${assistInt} limit ${limit}`);
        assert.deepEqual([r.inputGain, r.outputGain], [3, 6.8]);
    }
});

test('result records: state names first, then bind keys; unusable entries keep the knob', () => {
    const current = { inputGain: -1, peakReduction: 30, outputGain: 2 };
    const cases = [
        [{ inputGain: 1.5, peakReduction: 40, outputGain: -3 }, { inputGain: 1.5, peakReduction: 40, outputGain: -3 }],
        [{ inputGain: 1.5 }, { inputGain: 1.5, peakReduction: 30, outputGain: 2 }],
        [{ 'input.gain': 4, 'peak.reduction': '55.5', 'output.gain': 1 }, { inputGain: 4, peakReduction: 55.5, outputGain: 1 }],
        [{ inputGain: null, 'input.gain': 4 }, { inputGain: 4, peakReduction: 30, outputGain: 2 }],
        [{ inputGain: 'abc', peakReduction: Infinity, outputGain: NaN }, current],
        [{ inputGain: '', peakReduction: true, outputGain: {} }, current],
        [{ inputGain: 'abc', 'input.gain': 5 }, current],
        [{}, current],
        [null, current],
        [undefined, current],
    ];
    for (const [record, targets] of cases)
        assert.deepEqual(readAssistResult(record, current), targets, JSON.stringify(record));
});

test('glide: cubic ease-out from start to targets', () => {
    assert.equal(easeOutCubic(0), 0);
    assert.equal(easeOutCubic(0.5), 0.875);
    assert.equal(easeOutCubic(1), 1);
    const start = { inputGain: 0, peakReduction: 30, outputGain: -4 };
    const targets = { inputGain: 8, peakReduction: 50, outputGain: 4 };
    assert.deepEqual(glideValues(start, targets, 0.5), { inputGain: 7, peakReduction: 47.5, outputGain: 3 });
    assert.deepEqual(glideValues(start, targets, 1), targets);
    assert.deepEqual(glideValues(start, targets, 2), targets);
});

test('visuals: label, highlight, dot, glow, ring and row opacity', () => {
    // t = pi/14 puts the pulse at 1; flash 225 ms after landing is 0.5.
    const pulseTop = Math.PI / 14;
    const listening = assistVisuals({ assist: 'listening', assistStale: false, asFlashAt: 0, t: pulseTop }, 0);
    assert.deepEqual(
        [listening.label, listening.highlightOpacity, listening.dotOpacity, listening.glowAlpha, listening.ringOpacity, listening.rowOpacity],
        ['LISTENING…', 0.4, 1, 0.6, 0.4, 1],
    );
    const trough = assistVisuals({ assist: 'listening', assistStale: false, asFlashAt: 0, t: 3 * pulseTop }, 0);
    assert.deepEqual([trough.highlightOpacity, trough.dotOpacity, trough.glowAlpha], [0.12, 0.3, 0.3]);

    const landed = assistVisuals({ assist: 'set', assistStale: false, asFlashAt: 10000, t: 0 }, 10225);
    assert.deepEqual(
        [landed.label, landed.highlightOpacity, landed.dotOpacity, landed.glowAlpha, landed.ringOpacity, landed.rowOpacity, landed.fresh],
        ['ASSIST ✓', 0.4, 1, 0.45, 1, 1, true],
    );
    const later = assistVisuals({ assist: 'set', assistStale: false, asFlashAt: 10000, t: 0 }, 11000);
    assert.deepEqual([later.highlightOpacity, later.glowAlpha], [0, 0.3]);

    const stale = assistVisuals({ assist: 'set', assistStale: true, asFlashAt: 10000, t: 0 }, 11000);
    assert.deepEqual([stale.ringOpacity, stale.rowOpacity, stale.fresh], [0, 0.55, false]);

    const idle = assistVisuals({ assist: 'idle', assistStale: false, asFlashAt: 0, t: 1 }, 5);
    assert.deepEqual([idle.label, idle.highlightOpacity, idle.dotOpacity, idle.glowAlpha, idle.ringOpacity], ['ASSIST', 0, 1, 0.3, 0]);
});
