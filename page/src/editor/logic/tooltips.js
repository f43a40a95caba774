// Tooltip texts and placement.

export const TIPS = {
    'input.gain': ['INPUT GAIN', 'Drives the level hitting the opto cell — more input means more reduction. Set it so the IN VU rides the 0 VU mark before you dial in depth.'],
    'peak.reduction': ['PEAK REDUCTION', 'The amount of gain reduction. Raise it until the GR needle rides where you want; there is no threshold or ratio to set.'],
    'mode.limit': ['LIMIT', 'Switches the cell from gentle programme-dependent compression to a harder, faster limiting slope.'],
    'output.gain': ['OUTPUT GAIN', 'Makeup gain after the cell. Bring the OUT VU back to the 0 VU mark so you judge tone, not loudness.'],
    'mix.wetdry': ['MIX', 'Blends the compressed signal back with the dry one — parallel compression without a second channel.'],
    'help.tooltips': ['TOOLTIPS', 'You are using it. Hover any control for a one-line explanation; press again to switch the overlay off.'],
    'help.manual': ['MANUAL', 'Opens the full TAMBRELL manual for this plugin.'],
    'os.live': ['OS LIVE', 'Oversampling while you play. Higher is cleaner and costs more CPU.'],
    'os.render': ['OS RENDER', 'Oversampling used for offline bounces, where CPU no longer matters.'],
    'os.global': ['GLOBAL', 'Applies this oversampling choice to every TAMBRELL plugin in the session.'],
    'vu.ref': ['0 VU REF', 'Calibrates what dBFS the VU meters call 0 VU. −18 is the usual modern reference.'],
    'assist': ['ASSIST', 'Press, then play 4–8 bars. Sets INPUT to 0 VU, PEAK REDUCTION to the chosen depth and OUTPUT to match bypass. Press ASSIST ✓ to release it — the settings stay, the knobs are yours to finesse. Press while listening to cancel.'],
    'assist.intensity': ['DEPTH', 'How hard ASSIST compresses: MILD 2 dB · MODERATE 4 dB · AGGRESSIVE 6 dB of gain reduction. The REDUCTION readout shows the current setting.'],
};

export function hasTip(key) {
    return typeof key === 'string' && Object.hasOwn(TIPS, key);
}

export const TIP_WIDTH = 210;
// Half the box width plus 4 px: keeps the box 4 px inside the root's sides.
export const TIP_EDGE = 109;
// Controls whose top lies less than this far below the root's top get their tip underneath.
export const TIP_BELOW_LIMIT = 120;
export const TIP_GAP = 8;

// Anchor of a control's tooltip from the control's and the root's bounding boxes, in whole
// px relative to the root's top-left corner.
export function placeTooltip(control, root) {
    const below = control.top - root.top < TIP_BELOW_LIMIT;
    const centre = control.left + control.width / 2 - root.left;
    return {
        tipX: Math.round(Math.min(root.width - TIP_EDGE, Math.max(TIP_EDGE, centre))),
        tipY: Math.round(below ? control.bottom - root.top + TIP_GAP : control.top - root.top - TIP_GAP),
        tipBelow: below,
    };
}
