// Lighting and colours of the 33-segment ring drawn around every knob.
import { PINK2 } from '../../shared/palette.js';
import { clamp } from './numbers.js';

export const SEGMENT_COUNT = 33;
// Angular tolerance that decides whether a segment counts as reached, degrees.
export const SEGMENT_EPS = 0.62 * 270 / 32;
export const UNLIT = '#4F4F4F';
// The centre segment of a bipolar ring while the value is away from zero.
export const CENTRE_OFF = '#727272';

const LIGHT = [244, 192, 209];
const DEEP = [153, 53, 86];

// Segment k's angle in degrees, 0 straight up, positive clockwise.
export function segmentAngle(k) {
    return -135 + 270 * k / 32;
}

const hex2 = (n) => n.toString(16).toUpperCase().padStart(2, '0');

// Colour between light pink (0) and deep pink (1), each channel rounded.
export function ringColour(fraction) {
    const f = clamp(fraction, 0, 1);
    return '#' + LIGHT.map((c, i) => hex2(Math.round(c + (DEEP[i] - c) * f))).join('');
}

// INPUT GAIN and OUTPUT GAIN: lit from the centre towards the value's side.
export function bipolarRing(value, fullScale = 24) {
    const target = value / fullScale * 135;
    const centre = Math.abs(value) < 0.1 ? PINK2 : CENTRE_OFF;
    const colours = [];
    for (let k = 0; k < SEGMENT_COUNT; ++k) {
        const a = segmentAngle(k);
        const lit = target >= 0
            ? a >= -SEGMENT_EPS && a <= target + SEGMENT_EPS
            : a >= target - SEGMENT_EPS && a <= SEGMENT_EPS;
        if (k === (SEGMENT_COUNT - 1) / 2)
            colours.push(centre);
        else
            colours.push(lit ? ringColour(Math.abs(a) / 135) : UNLIT);
    }
    return colours;
}

// PEAK REDUCTION and MIX: lit from the lower-left end up to the value; the first segment always.
export function unipolarRing(value, fullScale) {
    const target = -135 + 270 * clamp(value / fullScale, 0, 1);
    const colours = [];
    for (let k = 0; k < SEGMENT_COUNT; ++k) {
        const a = segmentAngle(k);
        colours.push(a <= target + SEGMENT_EPS ? ringColour((a + 135) / 270) : UNLIT);
    }
    return colours;
}
