// Small numeric helpers shared by the page's pure modules.

export function clamp(value, lo, hi) {
    return Math.min(hi, Math.max(lo, value));
}

// Rounds to two decimals, the precision of every value the page emits: halves away from
// zero on both sides (Math.round alone takes -0.125 to -0.12 but 0.125 to 0.13); never -0.
export function round2(value) {
    const r = Math.sign(value) * Math.round(Math.abs(value) * 100) / 100;
    return r === 0 ? 0 : r;
}

// Piecewise-linear lookup in a table of [x, y] breakpoints sorted by x, clamped to its ends.
export function interpolate(table, x) {
    const first = table[0];
    const last = table[table.length - 1];
    if (x <= first[0])
        return first[1];
    if (x >= last[0])
        return last[1];
    for (let i = 1; i < table.length; ++i) {
        const [x1, y1] = table[i];
        if (x <= x1) {
            const [x0, y0] = table[i - 1];
            return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
        }
    }
    return last[1];
}
