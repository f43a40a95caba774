import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
    INITIAL_STATE, dragValue, paramPatch, parseDepth, pickPatch, toggleMenuPatch,
} from '../../src/editor/logic/controls.js';

test('depth parsing: numbers are indexes, anything else a name in any case', () => {
    const cases = [
        [0, 'MILD'], [1, 'MODERATE'], [2, 'AGGRESSIVE'],
        ['Aggressive', 'AGGRESSIVE'], ['mild', 'MILD'], ['MODERATE', 'MODERATE'],
        [3, null], [-1, null], [1.5, null], ['2', null], ['MOD', null], ['', null],
        [null, null], [undefined, null], [true, null], ['constructor', null], ['__proto__', null],
    ];
    for (const [value, depth] of cases)
        assert.equal(parseDepth(value), depth, `value ${String(value)}`);
});

test('setParam mapping', () => {
    const cases = [
        ['input.gain', 1.5, { inputGain: 1.5 }],
        ['input.gain', 30, { inputGain: 30 }],
        ['peak.reduction', 30, { peakReduction: 30 }],
        ['output.gain', -0.5, { outputGain: -0.5 }],
        ['mix.wetdry', 0.25, { wetDry: 0.25 }],
        ['mix.wetdry', 1.7, { wetDry: 1 }],
        ['mix.wetdry', -2, { wetDry: 0 }],
        ['mix.wetdry', '0.5', { wetDry: 0.5 }],
        ['mode.limit', true, { limit: true }],
        ['mode.limit', 'Limit', { limit: true }],
        ['mode.limit', 'Compress', { limit: false }],
        ['mode.limit', false, { limit: false }],
        ['mode.limit', 1, { limit: false }],
        ['help.tooltips', true, { tooltips: true }],
        ['help.tooltips', 0, { tooltips: false }],
        ['vu.ref', -21, { vuRef: -21 }],
        ['vu.ref', '-24', { vuRef: -24 }],
        ['assist.intensity', 2, { assistInt: 'AGGRESSIVE' }],
        ['assist.intensity', 'mild', { assistInt: 'MILD' }],
        ['assist.intensity', 3, null],
        ['assist.intensity', 'HARD', null],
        ['os.live', 'Off', { osLive: 'Off' }],
        ['os.render', '128×', { osRender: '128×' }],
        ['os.global', true, { global: true }],
        ['skin', 'light', null],
        ['Input.Gain', 3, null],
        ['__warmup__', 0, null],
        // Values the knobs cannot draw are dropped rather than stored.
        ['input.gain', 'abc', null],
        ['mix.wetdry', NaN, null],
    ];
    for (const [bind, value, patch] of cases)
        assert.deepEqual(paramPatch(bind, value), patch, `${bind} = ${String(value)}`);
});

test('knob drag: 160 px sweep the full range, clamping, zero snap on bipolar knobs', () => {
    const cases = [
        // bind, start value, start y, y, result
        ['input.gain', 0, 300, 280, 6],
        ['input.gain', 0, 300, 301, 0],
        ['input.gain', 0, 300, 298, 0.6],
        ['input.gain', 3, 300, 309, 0],
        ['input.gain', 3, 300, 307, 0.9],
        ['input.gain', 0, 300, 100, 24],
        ['output.gain', 0, 300, 500, -24],
        ['output.gain', -6, 300, 282, 0],
        ['peak.reduction', 30, 300, 300, 30],
        ['peak.reduction', 30, 300, 284, 40],
        ['peak.reduction', 0.2, 300, 300.1, 0.2 - 0.1 / 160 * 100],
        ['peak.reduction', 30, 300, 400, 0],
        ['peak.reduction', 99, 300, 0, 100],
        ['mix.wetdry', 1, 300, 380, 0.5],
        ['mix.wetdry', 0.2, 300, 300.5, 0.2 - 0.5 / 160],
        ['mix.wetdry', 1, 300, 200, 1],
    ];
    for (const [bind, start, startY, y, expected] of cases) {
        const value = dragValue(bind, start, startY, y);
        assert.ok(Math.abs(value - expected) < 1e-9, `${bind} from ${start}, ${startY} -> ${y}: ${value}`);
    }
});

test('menus: each face toggles its list and closes the lists it shares a row with', () => {
    const closed = { ...INITIAL_STATE };
    const allOpen = { ...INITIAL_STATE, refOpen: true, osLiveOpen: true, osRenderOpen: true, asMenu: true };
    assert.deepEqual(toggleMenuPatch(closed, 'os.live'), { osLiveOpen: true, osRenderOpen: false });
    assert.deepEqual(toggleMenuPatch(allOpen, 'os.live'), { osLiveOpen: false, osRenderOpen: false });
    assert.deepEqual(toggleMenuPatch(closed, 'os.render'), { osRenderOpen: true, osLiveOpen: false });
    assert.deepEqual(toggleMenuPatch(closed, 'vu.ref'), { refOpen: true });
    assert.deepEqual(toggleMenuPatch(allOpen, 'assist.intensity'),
        { asMenu: false, refOpen: false, osLiveOpen: false, osRenderOpen: false });
    assert.deepEqual(toggleMenuPatch(closed, 'assist.intensity'),
        { asMenu: true, refOpen: false, osLiveOpen: false, osRenderOpen: false });
    assert.deepEqual(pickPatch('vu.ref', -21), { vuRef: -21, refOpen: false });
    assert.deepEqual(pickPatch('assist.intensity', 'MILD'), { assistInt: 'MILD', asMenu: false });
});
