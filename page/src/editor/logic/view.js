// Everything drawn from the meters and the ASSIST cycle, as the slices of the view store:
// recomputed at every tick and every state change, drawn only where a slice has changed.
import { assistVisuals } from './assist.js';
import { guidanceCards } from './guidance.js';
import { describeGrFace, describeVuFace } from './vuScale.js';

export function editorView(state, meters, nowMs) {
    const { reading, peakIn, peakOut } = meters;
    const visuals = assistVisuals(state, nowMs);
    return {
        input: describeVuFace('INPUT', reading.vuIn, peakIn.value ?? reading.vuIn),
        reduction: describeGrFace(reading.gr),
        output: describeVuFace('OUTPUT', reading.vuOut, peakOut.value ?? reading.vuOut),
        cards: guidanceCards({
            vuIn: reading.vuIn,
            vuOut: reading.vuOut,
            gr: reading.gr,
            depth: state.assistInt,
            fresh: visuals.fresh,
        }),
        // The ASSIST button; while listening it pulses on every tick.
        assistButton: {
            label: visuals.label,
            highlightOpacity: visuals.highlightOpacity,
            dotOpacity: visuals.dotOpacity,
            glowAlpha: visuals.glowAlpha,
        },
        // Apart from the button's pulse, so that the knobs and the guidance row stay still.
        ringOpacity: visuals.ringOpacity,
        rowOpacity: visuals.rowOpacity,
    };
}
