import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TIPS, hasTip, placeTooltip } from '../../src/editor/logic/tooltips.js';

const root = { left: 0, top: 0, width: 1024, height: 512 };
const box = (left, top, width, height) => ({ left, top, width, height, right: left + width, bottom: top + height });

test('placement: centre clamped 109 px from the sides, below only near the top, whole px', () => {
    const cases = [
        // control box, tipX, tipY, below
        [box(128.33, 224, 128, 128), 192, 216, false],      // INPUT GAIN: above, bottom edge 8 px over it
        [box(65, 467, 64, 34), 109, 459, false],            // OS LIVE: clamped at the left
        [box(895, 467, 64, 34), 915, 459, false],           // 0 VU REF: clamped at the right
        [box(976.98, 80, 26, 26), 915, 114, true],          // TOOLTIPS: hangs below
        [box(976.98, 112, 26, 26), 915, 146, true],         // MANUAL: top 112 < 120
        [box(473.08, 356, 77.81, 27), 512, 348, false],     // LIMIT
        [box(500, 120, 24, 10), 512, 112, false],           // exactly 120 px down is not below
    ];
    for (const [control, tipX, tipY, tipBelow] of cases)
        assert.deepEqual(placeTooltip(control, root), { tipX, tipY, tipBelow }, JSON.stringify(control));
});

test('placement is relative to the root wherever the root sits', () => {
    const shifted = { left: 88, top: 40, width: 1024, height: 512 };
    assert.deepEqual(placeTooltip(box(88 + 128.33, 40 + 224, 128, 128), shifted), { tipX: 192, tipY: 216, tipBelow: false });
    assert.deepEqual(placeTooltip(box(88 + 976.98, 40 + 80, 26, 26), shifted), { tipX: 915, tipY: 114, tipBelow: true });
});

test('every control with a bind key has a tip; others do not', () => {
    const keys = ['input.gain', 'peak.reduction', 'mode.limit', 'output.gain', 'mix.wetdry', 'help.tooltips',
        'help.manual', 'os.live', 'os.render', 'os.global', 'vu.ref', 'assist', 'assist.intensity'];
    assert.deepEqual(Object.keys(TIPS).sort(), [...keys].sort());
    for (const key of keys)
        assert.ok(hasTip(key), key);
    for (const key of [null, undefined, 'assist.run', 'toString', 'skin'])
        assert.ok(!hasTip(key), String(key));
    assert.equal(TIPS['vu.ref'][1].codePointAt(TIPS['vu.ref'][1].indexOf('18') - 1), 0x2212);
});
