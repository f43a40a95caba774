import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
    GREY_TICKS, OVER_ARC, PINK_TICKS, SCALE_ARC, describeGrFace, describeVuFace, grAngle, vuAngle,
} from '../../src/editor/logic/vuScale.js';

test('VU angle table: breakpoints, worked values and stops (exact to two decimals)', () => {
    const cases = [
        [-20, -40], [-10, -27], [-7, -19.1], [-5, -12.2], [-3, -3.4], [0, 14.2], [3, 39],
        [-1.2, 7.16], [-15, -33.5], [1.5, 26.6],
        [-25, -40], [-20.01, -40], [5, 39], [3.01, 39], [-Infinity, -40], [Infinity, 39],
    ];
    for (const [vu, angle] of cases)
        assert.equal(vuAngle(vu), angle, `VU ${vu}`);
});

test('GR angle table: breakpoints, worked values and stops (exact to two decimals)', () => {
    const cases = [
        [0, 39], [5, 5.6], [10, -12.5], [15, -27.7], [20, -40],
        [4, 12.28], [2.5, 22.3], [25, -40], [-3, 39],
    ];
    for (const [gr, angle] of cases)
        assert.equal(grAngle(gr), angle, `GR ${gr} dB`);
});

test('VU face description: over-range arc only strictly above 0, peak marker dims at -18', () => {
    const cases = [
        // reading, peak, overOp, peakOp
        [0, 0, 0.35, 0.7],
        [0.01, 0.5, 1, 0.7],
        [-5, -17.9, 0.35, 0.7],
        [-20, -18, 0.35, 0.2],
        [-25, -30, 0.35, 0.2],
    ];
    for (const [reading, peak, overOp, peakOp] of cases) {
        const d = describeVuFace('INPUT', reading, peak);
        assert.equal(d.overOp, overOp, `reading ${reading}`);
        assert.equal(d.peakOp, peakOp, `peak ${peak}`);
        assert.equal(d.needleTf, vuAngle(reading));
        assert.equal(d.peakTf, vuAngle(peak));
    }
    const d = describeVuFace('OUTPUT', -1.2, 2);
    assert.deepEqual(
        [d.tag, d.isVu, d.isGr, d.needleC, d.needleHalo, d.overArc, d.needleTf, d.peakTf],
        ['OUTPUT', true, false, '#ebebeb', 'rgba(235,235,235,0.22)', OVER_ARC, 7.16, 30.73],
    );
});

test('GR face description hides peak marker and over-range arc', () => {
    const d = describeGrFace(4);
    assert.deepEqual(
        [d.tag, d.isVu, d.isGr, d.needleTf, d.peakTf, d.peakOp, d.overOp, d.overArc, d.needleC, d.needleHalo],
        ['PEAK REDUCTION', false, true, 12.28, 0, 0, 0, SCALE_ARC, '#ED93B1', 'rgba(237,147,177,0.25)'],
    );
    assert.equal(describeGrFace(30).needleTf, -40);
    assert.equal(describeGrFace(0).needleTf, 39);
});

// The drawing's coordinates are given to one decimal: each must lie on its radius and angle
// about the pivot (131, 120) within 0.15 units.
const PIVOT = [131, 120];
const polar = (x, y) => ({
    r: Math.hypot(x - PIVOT[0], y - PIVOT[1]),
    deg: Math.atan2(x - PIVOT[0], PIVOT[1] - y) * 180 / Math.PI,
});

test('tick marks run from radius 71 to 80 at the VU table angles', () => {
    const angles = [-40, -27, -19.1, -12.2, -3.4, 14.2, 39];
    const ticks = [...GREY_TICKS, ...PINK_TICKS];
    assert.equal(ticks.length, angles.length);
    ticks.forEach(([x1, y1, x2, y2], i) => {
        const inner = polar(x1, y1);
        const outer = polar(x2, y2);
        assert.ok(Math.abs(inner.r - 71) < 0.15, `tick ${i} inner radius ${inner.r}`);
        assert.ok(Math.abs(outer.r - 80) < 0.15, `tick ${i} outer radius ${outer.r}`);
        for (const p of [inner, outer])
            assert.ok(Math.abs(p.deg - angles[i]) < 0.15, `tick ${i} angle ${p.deg}`);
    });
});

test('scale and over-range arcs start and end on radius 80 at their angles', () => {
    const ends = (path) => {
        const n = path.match(/-?[\d.]+/g).map(Number);
        return [[n[0], n[1]], [n[n.length - 2], n[n.length - 1]]];
    };
    const check = (path, fromDeg, toDeg) => {
        const [from, to] = ends(path).map(([x, y]) => polar(x, y));
        assert.ok(Math.abs(from.r - 80) < 0.15 && Math.abs(to.r - 80) < 0.15, path);
        assert.ok(Math.abs(from.deg - fromDeg) < 0.15 && Math.abs(to.deg - toDeg) < 0.15, path);
    };
    check(SCALE_ARC, -40, 39);
    check(OVER_ARC, 14.2, 39);
});
