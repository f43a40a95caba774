import { useMemo, useState } from 'react';
import { PINK } from '../../shared/palette.js';
import { randomId } from '../logic/ids.js';
import { GREY_TICKS, GR_LABELS, PINK_TICKS, SCALE_ARC, VU_LABELS } from '../logic/vuScale.js';
import { RepaintBox } from './RepaintBox.jsx';
import { useView } from './useEditor.js';

// Pivot of needle and peak marker, in the face's user space (x 0..262, y 1..132).
const PX = 131;
const PY = 120;

// Bezel, glass and scale arc: behind the over-range arc.
function faceBack(id) {
    return (
        <>
            <defs>
                <linearGradient id={`${id}b`} x1="0" y1="0" x2="0" y2="1">
                    <stop offset="0" stopColor="#3f3f3f" />
                    <stop offset="0.5" stopColor="#2d2d2d" />
                    <stop offset="1" stopColor="#1b1b1b" />
                </linearGradient>
                <linearGradient id={`${id}g`} x1="0" y1="0" x2="0" y2="1">
                    <stop offset="0" stopColor="#2f2f2f" />
                    <stop offset="0.55" stopColor="#232323" />
                    <stop offset="1" stopColor="#171717" />
                </linearGradient>
            </defs>
            <rect x="0.5" y="1.5" width="261" height="130" rx="8" fill={`url(#${id}b)`} stroke="#050505" strokeWidth="1" />
            <rect x="4" y="5" width="254" height="123" rx="8" fill={`url(#${id}g)`} stroke="#050505" strokeWidth="0.75" />
            <path d={SCALE_ARC} stroke="#5b5b5b" strokeWidth="1.4" fill="none" />
        </>
    );
}

// Tick marks and scale labels: over the over-range arc, under the peak marker and needle.
function faceMarks(isGr) {
    const labels = isGr ? GR_LABELS : VU_LABELS;
    return (
        <>
            {GREY_TICKS.map(([x1, y1, x2, y2]) => (
                <line key={x1} x1={x1} y1={y1} x2={x2} y2={y2} stroke="#6b6b6b" strokeWidth="1" />
            ))}
            {PINK_TICKS.map(([x1, y1, x2, y2]) => (
                <line key={x1} x1={x1} y1={y1} x2={x2} y2={y2} stroke={PINK} strokeWidth="1.2" />
            ))}
            {labels.map(([text, x, y, size, colour]) => (
                <text key={text} className="op-face-label" x={x} y={y} fontSize={size} fill={colour} textAnchor="middle">
                    {text}
                </text>
            ))}
        </>
    );
}

// One meter face, drawn from the face description in the view slice `slice` ('input',
// 'reduction' or 'output'); it keeps nothing between renders. Only the over-range arc, the
// peak marker and the needle follow the reading; the rest is made once and passed over by
// the renders a moving needle causes.
export function VuFace({ controller, slice }) {
    const d = useView(controller, slice);
    const [id] = useState(() => randomId('vf'));
    const back = useMemo(() => faceBack(id), [id]);
    const marks = useMemo(() => faceMarks(d.isGr), [d.isGr]);
    return (
        <div className="op-face">
            <svg width="256" height="128" viewBox="0 1 262 131">
                {back}
                <path d={d.overArc} stroke={PINK} strokeWidth="3.2" fill="none" opacity={d.overOp} />
                {marks}
                <line
                    className="op-face-peak"
                    x1={PX} y1="40.5" x2={PX} y2="49"
                    stroke="#F4C0D1" strokeWidth="2.4" strokeLinecap="round"
                    transform={`rotate(${d.peakTf} ${PX} ${PY})`} opacity={d.peakOp}
                />
                <g className="op-face-needle" transform={`rotate(${d.needleTf} ${PX} ${PY})`}>
                    <line x1={PX} y1={PY} x2={PX} y2="36" stroke={d.needleHalo} strokeWidth="5" strokeLinecap="round" />
                    <line x1={PX} y1={PY} x2={PX} y2="36" stroke={d.needleC} strokeWidth="2" strokeLinecap="round" />
                </g>
                <circle cx={PX} cy={PY} r="4.5" fill="#3d3d3d" stroke="#161616" strokeWidth="1" />
            </svg>
            <RepaintBox className="op-face-sweep" value={d} />
            <div className="op-face-tag">{d.tag}</div>
        </div>
    );
}
