// Value rules of the splash: model line texts, record checks and the hold time.

export const DEFAULT_PRODUCT_NAME = 'TAMBRELL';
export const DEFAULT_VERSION = 'V1.0';
export const DEFAULT_HOLD_MS = 1500;

// " · " is a middle dot (U+00B7) between single spaces.
const MODEL_SEPARATOR = ' \u00B7 ';

export function isRecord(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function textOrDefault(value, fallback) {
    const text = value == null ? '' : String(value);
    return text.trim() === '' ? fallback : text;
}

// "VARELLO · V1.0": the product name in upper case, then the version as given.
export function modelLine(productName, version) {
    return textOrDefault(productName, DEFAULT_PRODUCT_NAME).toUpperCase()
        + MODEL_SEPARATOR
        + textOrDefault(version, DEFAULT_VERSION);
}

// The fields `setValues` takes from a record, as text; null when the argument is no record.
export function textValues(record) {
    if (!isRecord(record))
        return null;
    const values = {};
    for (const key of ['productName', 'version']) {
        if (record[key] != null)
            values[key] = String(record[key]);
    }
    return values;
}

// Hold time in ms for a `SPLASH_HOLD_MS` value: missing, zero or unusable means the default.
export function resolveHoldMs(value) {
    const ms = Number(value);
    return Number.isFinite(ms) && ms > 0 ? ms : DEFAULT_HOLD_MS;
}
