import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
    CENTRE_OFF, SEGMENT_EPS, UNLIT, bipolarRing, ringColour, segmentAngle, unipolarRing,
} from '../../src/editor/logic/knobRing.js';

const litIndexes = (colours, skip = []) =>
    colours.map((c, k) => (c !== UNLIT && !skip.includes(k) ? k : -1)).filter((k) => k >= 0);

test('segment angles span -135 to +135 degrees in 8.4375 degree steps; tolerance 5.23125', () => {
    assert.equal(segmentAngle(0), -135);
    assert.equal(segmentAngle(16), 0);
    assert.equal(segmentAngle(32), 135);
    assert.equal(segmentAngle(1), -126.5625);
    assert.equal(SEGMENT_EPS, 5.23125);
});

test('ring colours run from light pink to deep pink, channels rounded', () => {
    assert.equal(ringColour(0), '#F4C0D1');
    assert.equal(ringColour(1), '#993556');
    // (244+153)/2 = 198.5 -> 199, (192+53)/2 = 122.5 -> 123, (209+86)/2 = 147.5 -> 148
    assert.equal(ringColour(0.5), '#C77B94');
});

test('bipolar ring: lit segments and centre colour', () => {
    const cases = [
        // value, lit segments besides the centre, centre colour
        [0, [], '#ED93B1'],
        [0.09, [], '#ED93B1'],
        [0.1, [], CENTRE_OFF],
        [6, [17, 18, 19, 20], CENTRE_OFF],
        [-6, [12, 13, 14, 15], CENTRE_OFF],
        [24, [17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32], CENTRE_OFF],
        [-24, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15], CENTRE_OFF],
        // segment 17 (8.4375 degrees) needs A + 5.23125 >= 8.4375, i.e. 0.57 dB and up
        [0.6, [17], CENTRE_OFF],
        [0.5, [], CENTRE_OFF],
    ];
    for (const [value, lit, centre] of cases) {
        const ring = bipolarRing(value);
        assert.equal(ring.length, 33);
        assert.deepEqual(litIndexes(ring, [16]), lit, `value ${value}`);
        assert.equal(ring[16], centre, `centre at ${value}`);
    }
});

test('bipolar ring colours follow the distance from the centre', () => {
    const ring = bipolarRing(24);
    assert.equal(ring[32], '#993556');
    assert.equal(ring[24], ringColour(67.5 / 135));
    assert.equal(bipolarRing(-24)[0], '#993556');
});

test('unipolar ring: lit from the first segment up to the value', () => {
    const upTo = (n) => Array.from({ length: n + 1 }, (_, k) => k);
    const cases = [
        [30, 100, upTo(10)],
        [0, 100, [0]],
        [-5, 100, [0]],
        [100, 100, upTo(32)],
        [140, 100, upTo(32)],
        [1, 1, upTo(32)],
        [0.5, 1, upTo(16)],
        [0, 1, [0]],
    ];
    for (const [value, full, lit] of cases)
        assert.deepEqual(litIndexes(unipolarRing(value, full)), lit, `value ${value} of ${full}`);
    const ring = unipolarRing(1, 1);
    assert.equal(ring[0], '#F4C0D1');
    assert.equal(ring[16], '#C77B94');
    assert.equal(ring[32], '#993556');
});
