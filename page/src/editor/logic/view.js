// Everything drawn from the meters and the ASSIST cycle, recomputed at every render.
import { assistVisuals } from './assist.js';
import { guidanceCards } from './guidance.js';
import { describeGrFace, describeVuFace } from './vuScale.js';

export function editorView(state, meters, nowMs) {
    const { reading, peakIn, peakOut } = meters;
    const visuals = assistVisuals(state, nowMs);
    return {
        faces: {
            input: describeVuFace('INPUT', reading.vuIn, peakIn.value ?? reading.vuIn),
            reduction: describeGrFace(reading.gr),
            output: describeVuFace('OUTPUT', reading.vuOut, peakOut.value ?? reading.vuOut),
        },
        cards: guidanceCards({
            vuIn: reading.vuIn,
            vuOut: reading.vuOut,
            gr: reading.gr,
            depth: state.assistInt,
            fresh: visuals.fresh,
        }),
        visuals,
    };
}
