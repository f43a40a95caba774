// Meter ballistics, peak hold and the demo model that animates the meters until the native
// side pushes its first reading. Readings are VU for input and output, positive dB for GR.
import { clamp } from './numbers.js';

export const METER_START = Object.freeze({ vuIn: -1.2, vuOut: -2.7, gr: 5.5 });

// Fraction of the gap to the target closed per 50 ms tick (time constants ~287 ms and ~391 ms).
export const VU_FOLLOW = 0.16;
export const GR_FOLLOW = 0.12;

export const PEAK_HOLD_MS = 900;
// VU lost per tick once the hold time has passed.
export const PEAK_FALL = 0.4;

export function createMeters() {
    return {
        started: false,
        live: false,
        reading: { ...METER_START },
        target: { ...METER_START },
        peakIn: { value: null, at: 0 },
        peakOut: { value: null, at: 0 },
    };
}

// Targets of the demo model at animation time t (seconds) for the current knob states.
export function demoTargets(t, { inputGain, outputGain, peakReduction, limit }) {
    const limitFactor = limit ? 1.5 : 1;
    return {
        vuIn: -1.2 + 0.5 * Math.sin(0.7 * t) + 0.4 * inputGain,
        vuOut: -2.7 + 0.45 * Math.sin(0.9 * t + 0.5) + 0.4 * outputGain,
        gr: clamp((peakReduction / 100) * 12 * limitFactor + 0.4 * Math.sin(1.3 * t + 1), 0, 20),
    };
}

export function follow(reading, target, fraction) {
    return reading + (target - reading) * fraction;
}

// Next held peak for a smoothed reading at wall-clock time nowMs.
export function holdPeak(peak, reading, nowMs) {
    if (peak.value === null || reading >= peak.value)
        return { value: reading, at: nowMs };
    if (nowMs - peak.at > PEAK_HOLD_MS)
        return { value: Math.max(reading, peak.value - PEAK_FALL), at: peak.at };
    return peak;
}

// One 50 ms tick of the meters; `t` is the animation clock after this tick.
export function stepMeters(meters, t, knobs, nowMs) {
    // Only the readings start over: targets the native side pushed before the first tick (it
    // may push before the panel mounts) stand, and without a push the demo model sets them here.
    if (!meters.started) {
        meters.started = true;
        meters.reading = { ...METER_START };
    }
    if (!meters.live)
        meters.target = demoTargets(t, knobs);
    const { reading, target } = meters;
    reading.vuIn = follow(reading.vuIn, target.vuIn, VU_FOLLOW);
    reading.vuOut = follow(reading.vuOut, target.vuOut, VU_FOLLOW);
    reading.gr = follow(reading.gr, target.gr, GR_FOLLOW);
    meters.peakIn = holdPeak(meters.peakIn, reading.vuIn, nowMs);
    meters.peakOut = holdPeak(meters.peakOut, reading.vuOut, nowMs);
}
