// Needle angles and face descriptions for the three meter faces.
// Angles are degrees about the pivot: 0 points straight up, positive turns clockwise.
import { PINK2 } from '../../shared/palette.js';
import { clamp, interpolate, round2 } from './numbers.js';

// [VU reading, angle]
export const VU_TABLE = [[-20, -40], [-10, -27], [-7, -19.1], [-5, -12.2], [-3, -3.4], [0, 14.2], [3, 39]];
// [gain reduction dB, angle]: the scale reads backwards, more reduction swings left.
export const GR_TABLE = [[0, 39], [5, 5.6], [10, -12.5], [15, -27.7], [20, -40]];

export function vuAngle(vu) {
    return round2(interpolate(VU_TABLE, clamp(vu, -20, 3)));
}

export function grAngle(grDb) {
    return round2(interpolate(GR_TABLE, clamp(grDb, 0, 20)));
}

export const SCALE_ARC = 'M 79.6 58.7 A 80 80 0 0 1 181.3 57.8';
// From the 0 VU mark (+14.2 degrees) to +3 VU (+39 degrees).
export const OVER_ARC = 'M 150.6 42.4 A 80 80 0 0 1 181.3 57.8';

export function describeVuFace(tag, reading, peak) {
    return {
        tag,
        isVu: true,
        isGr: false,
        needleTf: vuAngle(reading),
        needleC: '#ebebeb',
        needleHalo: 'rgba(235,235,235,0.22)',
        peakTf: vuAngle(peak),
        peakOp: peak > -18 ? 0.7 : 0.2,
        overArc: OVER_ARC,
        overOp: reading > 0 ? 1 : 0.35,
    };
}

export function describeGrFace(reductionDb) {
    return {
        tag: 'PEAK REDUCTION',
        isVu: false,
        isGr: true,
        needleTf: grAngle(reductionDb),
        needleC: PINK2,
        needleHalo: 'rgba(237,147,177,0.25)',
        peakTf: 0,
        peakOp: 0,
        overArc: SCALE_ARC,
        overOp: 0,
    };
}

// Radial tick marks, radius 71 to 80, identical on all three faces: [x1, y1, x2, y2].
export const GREY_TICKS = [
    [85.4, 65.6, 79.6, 58.7],
    [98.8, 56.7, 94.7, 48.7],
    [107.7, 52.9, 104.8, 44.4],
    [116, 50.6, 114.1, 41.8],
    [126.8, 49.1, 126.2, 40.1],
];
export const PINK_TICKS = [
    [148.4, 51.2, 150.6, 42.4],
    [175.7, 64.8, 181.3, 57.8],
];

// Scale labels: [text, x, baseline y, size, colour]. They use a plain hyphen, not the minus sign.
export const VU_LABELS = [
    ['-20', 69.9, 51, 11, '#c2c2c2'],
    ['-10', 87.9, 38, 11, '#c2c2c2'],
    ['-7', 100.4, 32.6, 11, '#c2c2c2'],
    ['-5', 112, 29.4, 11, '#c2c2c2'],
    ['-3', 127, 27.3, 11, '#c2c2c2'],
    ['0', 154.3, 30.9, 12.5, PINK2],
    ['+3', 190.8, 50, 11, PINK2],
];
export const GR_LABELS = [
    ['20', 69.9, 51, 11, '#c2c2c2'],
    ['15', 87.9, 38, 11, '#c2c2c2'],
    ['10', 111, 30, 11, '#c2c2c2'],
    ['5', 140, 28.3, 11, '#c2c2c2'],
    ['0', 190.8, 50, 12.5, PINK2],
];
