// The three guidance cards, computed from the smoothed readings at every render.
import { GREY, PINK, PINK2 } from '../../shared/palette.js';
import { ASSIST_GR } from './controls.js';
import { MINUS, signed1 } from './valueText.js';

// Readings within this many VU of 0 count as staged.
const ON_TARGET_VU = 0.7;
// Reduction within this many dB of the depth's target counts as on target.
const ON_TARGET_GR_DB = 1;
// Input and output readings closer than this count as matched.
const MATCHED_VU = 0.6;

const card = (name, value, unit, state, stateColour, hint, hintColour, mirrored = false) =>
    ({ name, value, unit, valueColour: PINK2, state, stateColour, hint, hintColour, mirrored });

// vuIn, vuOut: smoothed readings (VU); gr: smoothed reduction (positive dB); fresh: an
// ASSIST result has landed and nobody has touched it since.
export function guidanceCards({ vuIn, vuOut, gr, depth, fresh }) {
    const mag = (x) => Math.abs(x).toFixed(1);

    let stageIn;
    if (Math.abs(vuIn) < ON_TARGET_VU)
        stageIn = card('STAGE IN', signed1(vuIn), 'VU', 'ON TARGET', PINK2, '✓ staged', fresh ? PINK2 : GREY);
    else if (vuIn < 0)
        stageIn = card('STAGE IN', signed1(vuIn), 'VU', 'LOW', GREY, `push input +${mag(vuIn)}`, PINK);
    else
        stageIn = card('STAGE IN', signed1(vuIn), 'VU', 'HOT', GREY, `trim input ${MINUS}${mag(vuIn)}`, PINK);

    const target = ASSIST_GR[depth];
    const grText = MINUS + gr.toFixed(1);
    let reduction;
    if (Math.abs(gr - target) < ON_TARGET_GR_DB)
        reduction = card('REDUCTION', grText, 'dB', depth, PINK2, fresh ? '· hold ✓' : '· on target', fresh ? PINK2 : GREY);
    else if (gr < target)
        reduction = card('REDUCTION', grText, 'dB', depth, PINK2, '· more PR', PINK);
    else
        reduction = card('REDUCTION', grText, 'dB', depth, PINK2, '· ease PR', PINK);

    const [outState, outColour] = Math.abs(vuOut) < ON_TARGET_VU
        ? ['ON TARGET', PINK2]
        : vuOut < 0 ? ['LOW', GREY] : ['HOT', PINK];
    const [outHint, outHintColour] = Math.abs(vuIn - vuOut) < MATCHED_VU
        ? ['IN/OUT matched ✓', PINK2]
        : [`trim output ${vuOut < 0 ? '+' : MINUS}${mag(vuOut)}`, PINK];
    const stageOut = card('STAGE OUT', signed1(vuOut), 'VU', outState, outColour, outHint, outHintColour, true);

    return [stageIn, reduction, stageOut];
}
