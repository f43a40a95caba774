// Texts of changing numbers. Negative values use the minus sign U+2212.
export const MINUS = '\u2212';

// "+1.2" or "−1.2": "+" for zero and above.
export function signed1(value) {
    return (value < 0 ? MINUS : '+') + Math.abs(value).toFixed(1);
}

// INPUT GAIN and OUTPUT GAIN value text and its size in px.
export function gainText(valueDb) {
    const magnitude = Math.abs(valueDb);
    if (magnitude < 0.05)
        return { text: '0', size: 32 };
    return { text: signed1(valueDb), size: magnitude >= 10 ? 20 : 24 };
}

export function reductionText(value) {
    return String(Math.round(value));
}

export function mixText(wetDry) {
    return `${Math.round(100 * wetDry)}%`;
}

// A 0 VU reference in dBFS as shown on its dropdown, for example "−18 dB".
export function vuRefText(refDbfs) {
    return `${refDbfs < 0 ? MINUS : ''}${Math.abs(refDbfs)} dB`;
}
