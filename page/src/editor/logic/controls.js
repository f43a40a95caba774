// The page's control model: initial state, knob ranges, menu options and the values the
// native side may set.
import { clamp } from './numbers.js';

// dB of gain reduction each ASSIST depth aims for.
export const ASSIST_GR = { MILD: 2, MODERATE: 4, AGGRESSIVE: 6 };
export const DEPTHS = ['MILD', 'MODERATE', 'AGGRESSIVE'];

export const VU_REF_OPTIONS = [-18, -21, -24, -27, -30];
export const OS_LIVE_OPTIONS = ['Off', '2×', '4×', '8×', '16×'];
export const OS_RENDER_OPTIONS = ['Off', '2×', '4×', '8×', '16×', '32×', '64×', '128×'];

export const INITIAL_STATE = Object.freeze({
    inputGain: 0,
    peakReduction: 30,
    outputGain: 0,
    wetDry: 1,
    limit: false,
    osLive: '4×',
    osRender: '16×',
    global: false,
    tooltips: false,
    vuRef: -18,
    refOpen: false,
    osLiveOpen: false,
    osRenderOpen: false,
    asMenu: false,
    assist: 'idle',
    assistInt: 'MODERATE',
    assistStale: false,
    asFlashAt: 0,
    tipKey: null,
    tipX: 0,
    tipY: 0,
    tipBelow: false,
    t: 0,
});

// Knobs by bind key. A knob whose range starts below zero is bipolar.
export const KNOBS = {
    'input.gain': { field: 'inputGain', min: -24, max: 24, reset: 0 },
    'peak.reduction': { field: 'peakReduction', min: 0, max: 100, reset: 0 },
    'output.gain': { field: 'outputGain', min: -24, max: 24, reset: 0 },
    'mix.wetdry': { field: 'wetDry', min: 0, max: 1, reset: 1 },
};

// Upward travel in px that sweeps a knob's full range.
export const DRAG_SPAN_PX = 160;
// Bipolar knobs snap to 0 below this magnitude.
export const ZERO_SNAP = 0.6;

// The knobs ASSIST sets; touching one of them makes a landed result stale.
export const ASSIST_KNOBS = ['input.gain', 'peak.reduction', 'output.gain'];

// New knob value for a vertical drag; screen y grows downwards.
export function dragValue(bind, startValue, startY, y) {
    const { min, max } = KNOBS[bind];
    const value = clamp(startValue + (startY - y) / DRAG_SPAN_PX * (max - min), min, max);
    if (min < 0 && Math.abs(value) < ZERO_SNAP)
        return 0;
    return value;
}

// Depth from a value the native side sends: a number is an index, anything else a name in
// any case. Returns null when it names no depth.
export function parseDepth(value) {
    const name = typeof value === 'number' ? DEPTHS[value] : String(value).toUpperCase();
    return Object.hasOwn(ASSIST_GR, name ?? '') ? name : null;
}

const finiteOrNull = (value) => {
    const n = Number(value);
    return typeof value !== 'boolean' && value !== null && value !== '' && Number.isFinite(n) ? n : null;
};

// State change for a value arriving through TB.setParam, or null when it changes nothing.
export function paramPatch(bind, value) {
    switch (bind) {
        case 'input.gain':
        case 'peak.reduction':
        case 'output.gain': {
            const n = finiteOrNull(value);
            return n === null ? null : { [KNOBS[bind].field]: n };
        }
        case 'mix.wetdry': {
            const n = finiteOrNull(value);
            return n === null ? null : { wetDry: clamp(n, 0, 1) };
        }
        case 'mode.limit':
            return { limit: value === true || value === 'Limit' };
        case 'help.tooltips':
            return { tooltips: Boolean(value) };
        case 'vu.ref': {
            const n = finiteOrNull(value);
            return n === null ? null : { vuRef: n };
        }
        case 'assist.intensity': {
            const depth = parseDepth(value);
            return depth === null ? null : { assistInt: depth };
        }
        case 'os.live':
            return { osLive: value };
        case 'os.render':
            return { osRender: value };
        case 'os.global':
            return { global: value };
        default:
            return null;
    }
}

// The four pop-up lists by bind key: the state flag that opens each, the lists its face
// closes, the state field a pick stores into and its options.
export const MENUS = {
    'vu.ref': { open: 'refOpen', closes: [], field: 'vuRef', options: VU_REF_OPTIONS },
    'os.live': { open: 'osLiveOpen', closes: ['osRenderOpen'], field: 'osLive', options: OS_LIVE_OPTIONS },
    'os.render': { open: 'osRenderOpen', closes: ['osLiveOpen'], field: 'osRender', options: OS_RENDER_OPTIONS },
    'assist.intensity': {
        open: 'asMenu',
        closes: ['refOpen', 'osLiveOpen', 'osRenderOpen'],
        field: 'assistInt',
        options: DEPTHS,
    },
};

export function toggleMenuPatch(state, bind) {
    const menu = MENUS[bind];
    const patch = { [menu.open]: !state[menu.open] };
    for (const other of menu.closes)
        patch[other] = false;
    return patch;
}

export function pickPatch(bind, option) {
    const menu = MENUS[bind];
    return { [menu.field]: option, [menu.open]: false };
}

// Toggle buttons by bind key and the state field each inverts.
export const TOGGLES = { 'mode.limit': 'limit', 'help.tooltips': 'tooltips', 'os.global': 'global' };
