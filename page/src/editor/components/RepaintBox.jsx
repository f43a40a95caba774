import { useRef } from 'react';

// WebKit's software drawing (the plug-in's web view on Linux) paints a frame's damage
// rectangle by rectangle, unless the rectangles are more than ten or cover more than a quarter
// of their bounding box: then it paints that whole box. A moving needle damages its old and
// new positions, rotated boxes of every size, and three of them cut the damage into many
// bands; with the guidance cards below, every frame painted the box from the first face down
// to the last card, most of the panel, twenty times a second.
//
// A repaint box is an empty box laid over the part of a face that moves, repainted whole each
// time the face changes (its background swaps between two transparent colours, which draws
// nothing). The needle's damage always falls inside it, so the three faces damage three
// rectangles of one height.
const PHASES = ['rgba(0, 0, 0, 0)', 'rgba(255, 255, 255, 0)'];

// 0 or 1, flipped each time `value` is a different object; the same value keeps its phase
// however often the component renders.
export function useAlternation(value) {
    const held = useRef({ value, phase: 0 });
    if (held.current.value !== value)
        held.current = { value, phase: 1 - held.current.phase };
    return held.current.phase;
}

export function RepaintBox({ className, value }) {
    const phase = useAlternation(value);
    return <div className={className} style={{ backgroundColor: PHASES[phase] }} />;
}
