// The ASSIST display cycle as a pure state machine. `assistStep` takes the page state (plus
// `gliding`, true while a result glide runs) and an event, and returns the state change and
// the effects the caller carries out, in order:
//   { type: 'emit', bind, value }   report through onParam
//   { type: 'armTimer', ms }        (re)arm the one-shot ASSIST timer
//   { type: 'clearTimer' }
//   { type: 'glide', targets }      glide the three knobs from where they are to targets (a
//                                   running glide is replaced), then send 'glideEnd'
//   { type: 'cancelGlide' }         stop a running glide and put the knobs back to the values
//                                   the processor holds (it never received the glided ones)
import { ASSIST_GR, ASSIST_KNOBS } from './controls.js';
import { clamp, round2 } from './numbers.js';

export const LIVE_GIVE_UP_MS = 20000;
export const DEMO_LISTEN_MS = 3200;
export const GLIDE_MS = 500;
export const FLASH_MS = 450;

export const DEMO_INPUT_GAIN = 3.0;
export const DEMO_OUTPUT_GAIN = 6.8;

// The result the page simulates without a host: PEAK REDUCTION chosen so that the demo
// model's reduction, 12 dB x L at full scale, meets the depth.
export function demoResult({ assistInt, limit }) {
    const limitFactor = limit ? 1.5 : 1;
    return {
        inputGain: DEMO_INPUT_GAIN,
        peakReduction: clamp(ASSIST_GR[assistInt] / (12 * limitFactor) * 100, 0, 100),
        outputGain: DEMO_OUTPUT_GAIN,
    };
}

const RESULT_KEYS = [
    ['inputGain', 'input.gain'],
    ['peakReduction', 'peak.reduction'],
    ['outputGain', 'output.gain'],
];

function settingOf(entry) {
    if (typeof entry === 'number')
        return Number.isFinite(entry) ? entry : null;
    if (typeof entry === 'string' && entry.trim() !== '') {
        const n = Number(entry);
        return Number.isFinite(n) ? n : null;
    }
    return null;
}

// Glide targets from a native result record; a setting that is missing, null or not a
// finite number keeps the knob's current value.
export function readAssistResult(record, current) {
    const targets = {};
    for (const [field, bind] of RESULT_KEYS) {
        let entry = record?.[field];
        if (entry === undefined || entry === null)
            entry = record?.[bind];
        targets[field] = settingOf(entry) ?? current[field];
    }
    return targets;
}

export function easeOutCubic(k) {
    return 1 - (1 - k) ** 3;
}

// Knob values k of the way (0 to 1) through a glide.
export function glideValues(start, targets, k) {
    const e = easeOutCubic(clamp(k, 0, 1));
    const values = {};
    for (const [field] of RESULT_KEYS)
        values[field] = start[field] + (targets[field] - start[field]) * e;
    return values;
}

const NONE = { patch: null, effects: [] };

export function assistStep(state, event) {
    switch (event.type) {
        case 'press':
            return press(state, event.live);

        case 'timer':
            if (state.assist !== 'listening')
                return NONE;
            if (event.live)
                return { patch: { assist: 'idle' }, effects: [] };
            return { patch: null, effects: [{ type: 'glide', targets: demoResult(state) }] };

        case 'result':
            if (state.assist !== 'listening')
                return NONE;
            return {
                patch: null,
                effects: [
                    { type: 'clearTimer' },
                    { type: 'glide', targets: readAssistResult(event.record, state) },
                ],
            };

        case 'glideEnd': {
            const { targets } = event;
            return {
                patch: { ...targets, assist: 'set', assistStale: false, asFlashAt: event.now },
                effects: RESULT_KEYS.map(([field, bind]) => ({ type: 'emit', bind, value: round2(targets[field]) })),
            };
        }

        case 'setAssist':
            if (event.word !== 'idle' && event.word !== 'listening')
                return NONE;
            // A host that gives up during the glide gets no settings either.
            if (event.word === 'idle')
                return { patch: { assist: 'idle' }, effects: state.gliding ? [{ type: 'cancelGlide' }] : [] };
            // The host says its run goes on (a page opened during it, or an analysis under way):
            // the give-up counts from now.
            return {
                patch: { assist: 'listening' },
                effects: event.live && !state.gliding ? [{ type: 'armTimer', ms: LIVE_GIVE_UP_MS }] : [],
            };

        case 'touch':
            if (state.assist === 'set' && !state.assistStale && ASSIST_KNOBS.includes(event.bind))
                return { patch: { assistStale: true }, effects: [] };
            return NONE;

        default:
            return NONE;
    }
}

function press(state, live) {
    if (state.assist === 'listening') {
        // Cancel, also while a result glides in: the user asked for nothing to be set.
        return {
            patch: { assist: 'idle' },
            effects: [
                { type: 'clearTimer' },
                ...(state.gliding ? [{ type: 'cancelGlide' }] : []),
                { type: 'emit', bind: 'assist.cancel', value: 1 },
            ],
        };
    }
    if (state.assist === 'set')
        return { patch: { assist: 'idle', assistStale: false, asFlashAt: 0, asMenu: false }, effects: [] };
    return {
        patch: { assist: 'listening', assistStale: false, asMenu: false },
        effects: [
            { type: 'emit', bind: 'assist.run', value: 1 },
            { type: 'armTimer', ms: live ? LIVE_GIVE_UP_MS : DEMO_LISTEN_MS },
        ],
    };
}

// Drawing values of the ASSIST cluster, the assist rings and the guidance row.
export function assistVisuals({ assist, assistStale, asFlashAt, t }, nowMs) {
    const listening = assist === 'listening';
    const fresh = assist === 'set' && !assistStale;
    const pulse = 0.5 + 0.5 * Math.sin(7 * t);
    const flash = asFlashAt ? Math.max(0, 1 - (nowMs - asFlashAt) / FLASH_MS) : 0;
    const lit = listening ? pulse : flash;
    return {
        label: listening ? 'LISTENING…' : assist === 'set' ? 'ASSIST ✓' : 'ASSIST',
        highlightOpacity: round2(listening ? 0.12 + 0.28 * pulse : 0.8 * flash),
        dotOpacity: listening ? round2(0.3 + 0.7 * pulse) : 1,
        glowAlpha: round2(0.3 + 0.3 * lit),
        rowOpacity: assist === 'set' && assistStale ? 0.55 : 1,
        ringOpacity: listening ? 0.4 : fresh ? 1 : 0,
        fresh,
    };
}
