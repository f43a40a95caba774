// Brand colours shared by the editor page and the splash page.
export const PINK = '#D4537E';
export const PINK2 = '#ED93B1';
export const GREY = '#888888';
export const LIGHT_PINK = '#F4C0D1';
export const DEEP_PINK = '#993556';
// Text drawn on pink faces.
export const INK = '#3A0E1E';
export const LED_PINK = '#E2789C';
export const TEXT_PRIMARY = '#E4E4E4';
export const TEXT_MUTE = '#888888';
