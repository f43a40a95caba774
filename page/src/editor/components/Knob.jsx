import { memo, useMemo, useState } from 'react';
import { randomId } from '../logic/ids.js';
import { SEGMENT_COUNT, segmentAngle } from '../logic/knobRing.js';

const SEGMENT_TRANSFORMS = Array.from({ length: SEGMENT_COUNT }, (_, k) => `rotate(${segmentAngle(k).toFixed(1)} 60 60)`);

// The segment ring in `ring` colours. Its owner keeps one colour array per value, so a render
// that leaves the value alone (a new ring opacity, say) leaves the 33 segments alone too.
const KnobRing = memo(function KnobRing({ ring }) {
    return (
        <g className="op-ring">
            {SEGMENT_TRANSFORMS.map((transform, k) => (
                <rect key={k} x="58.7" y="8" width="2.6" height="10" rx="2" fill={ring[k]} transform={transform} />
            ))}
        </g>
    );
});

// The glass, well, cap and edges: the same whatever the value, so made once per knob and
// passed over by every later render.
function knobBody(id) {
    return (
        <>
            <defs>
                <radialGradient id={`${id}d`} cx="0.5" cy="0.36" r="0.75">
                    <stop offset="0" stopColor="#3f3f3f" />
                    <stop offset="0.55" stopColor="#363636" />
                    <stop offset="1" stopColor="#282828" />
                </radialGradient>
                <linearGradient id={`${id}w`} x1="0" y1="0" x2="0" y2="1">
                    <stop offset="0" stopColor="#060606" />
                    <stop offset="0.5" stopColor="#0B0B0B" />
                    <stop offset="1" stopColor="#1A1A1A" />
                </linearGradient>
                <linearGradient id={`${id}b`} x1="0.18" y1="0" x2="0.82" y2="1">
                    <stop offset="0" stopColor="#5a5a5a" />
                    <stop offset="0.42" stopColor="#393939" />
                    <stop offset="0.72" stopColor="#131313" />
                    <stop offset="1" stopColor="#282828" />
                </linearGradient>
                <linearGradient id={`${id}c`} x1="0" y1="0" x2="0" y2="1">
                    <stop offset="0" stopColor="#2e2e2e" />
                    <stop offset="1" stopColor="#252525" />
                </linearGradient>
                <linearGradient id={`${id}f`} x1="0.2" y1="0" x2="0.8" y2="1">
                    <stop offset="0" stopColor="#757575" />
                    <stop offset="0.35" stopColor="#494949" />
                    <stop offset="0.7" stopColor="#202020" />
                    <stop offset="1" stopColor="#3b3b3b" />
                </linearGradient>
            </defs>
            <circle cx="60" cy="60" r="52" fill={`url(#${id}d)`} />
            <circle cx="60" cy="60" r="42" fill={`url(#${id}w)`} />
            <circle cx="60" cy="62.6" r="41" fill="#000" opacity="0.42" />
            <circle cx="60" cy="61.4" r="39.6" fill="#000" opacity="0.6" />
            <circle cx="60" cy="60" r="37.5" fill="none" stroke={`url(#${id}b)`} strokeWidth="3" />
            <circle cx="60" cy="60" r="36" fill={`url(#${id}c)`} />
            <circle cx="60" cy="60" r="35.25" fill="none" stroke={`url(#${id}f)`} strokeWidth="1.5" />
            <circle cx="60" cy="60" r="36" fill="none" stroke="#0D0D0D" strokeWidth="0.75" opacity="0.55" />
            <circle cx="60" cy="60" r="52" fill="none" stroke="#000" strokeWidth="2" opacity="0.7" />
        </>
    );
}

// One knob: the shared drawing on a 120-unit square scaled to `size` px, the segment ring in
// `ring` colours, the value text over it, and the drag and double-click gestures.
// `bindHere` puts the bind key on the drawing itself; MIX carries it on its wrapper instead.
export function Knob({ controller, bind, bindHere = true, size, ring, ringOpacity, text, textSize, textColour }) {
    const [id] = useState(() => randomId('kn'));
    const body = useMemo(() => knobBody(id), [id]);

    const onPointerDown = (e) => {
        if (e.button !== 0)
            return;
        e.preventDefault();
        controller.knobPress(bind, e.clientY);
        const move = (ev) => controller.knobDrag(ev.clientY);
        const end = () => {
            window.removeEventListener('pointermove', move);
            window.removeEventListener('pointerup', end);
            window.removeEventListener('pointercancel', end);
            controller.knobRelease();
        };
        window.addEventListener('pointermove', move);
        window.addEventListener('pointerup', end);
        window.addEventListener('pointercancel', end);
    };

    return (
        <div
            className="op-knob"
            data-bind={bindHere ? bind : undefined}
            style={{ width: size, height: size }}
            onPointerDown={onPointerDown}
            onDoubleClick={() => controller.knobReset(bind)}
        >
            <svg width={size} height={size} viewBox="0 0 120 120" overflow="visible">
                {body}
                {ringOpacity !== undefined && (
                    <g className="op-assist-ring" opacity={ringOpacity}>
                        <circle cx="60" cy="60" r="57" fill="none" stroke="rgba(212,83,126,0.22)" strokeWidth="7" />
                        <circle cx="60" cy="60" r="57" fill="none" stroke="#ED93B1" strokeWidth="1.5" />
                    </g>
                )}
                <KnobRing ring={ring} />
            </svg>
            <div className="op-knob-value" style={{ fontSize: textSize, color: textColour }}>{text}</div>
        </div>
    );
}
