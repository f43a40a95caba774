import { PINK, TEXT_PRIMARY } from './palette.js';

// The brand word: first four letters in the primary text colour, last four in the accent.
// Size, weight and spacing come from the caller's class or style.
export function BrandWordmark({ className, style }) {
    return (
        <span className={className} style={style}>
            <span style={{ color: `var(--text-primary, ${TEXT_PRIMARY})` }}>TAMB</span>
            <span style={{ color: PINK }}>RELL</span>
        </span>
    );
}
