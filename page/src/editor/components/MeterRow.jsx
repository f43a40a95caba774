import { useMemo } from 'react';
import { PINK2 } from '../../shared/palette.js';
import { KNOBS } from '../logic/controls.js';
import { bipolarRing, unipolarRing } from '../logic/knobRing.js';
import { gainText, reductionText } from '../logic/valueText.js';
import { HelpButtons, LimitToggle } from './Buttons.jsx';
import { Knob } from './Knob.jsx';
import { useControl, useView } from './useEditor.js';
import { VuFace } from './VuFace.jsx';

function GainKnob({ controller, bind }) {
    const value = useControl(controller, KNOBS[bind].field);
    const ringOpacity = useView(controller, 'ringOpacity');
    const ring = useMemo(() => bipolarRing(value), [value]);
    const { text, size } = gainText(value);
    return (
        <Knob controller={controller} bind={bind} size={128} ring={ring} ringOpacity={ringOpacity}
            text={text} textSize={size} textColour={PINK2} />
    );
}

function ReductionKnob({ controller }) {
    const value = useControl(controller, 'peakReduction');
    const ringOpacity = useView(controller, 'ringOpacity');
    const ring = useMemo(() => unipolarRing(value, 100), [value]);
    return (
        <Knob controller={controller} bind="peak.reduction" size={112} ring={ring}
            ringOpacity={ringOpacity} text={reductionText(value)} textSize={26} textColour={PINK2} />
    );
}

// Each face, knob and button below subscribes to its own values: a tick that moves one needle
// re-renders that face alone.
export function MeterRow({ controller }) {
    return (
        <div className="op-meters">
            <div className="op-col op-col-left">
                <VuFace controller={controller} slice="input" />
                <GainKnob controller={controller} bind="input.gain" />
                <div className="op-knob-label">INPUT GAIN</div>
            </div>
            <div className="op-col op-col-mid">
                <VuFace controller={controller} slice="reduction" />
                <ReductionKnob controller={controller} />
                <div className="op-knob-label op-pr-label">PEAK REDUCTION</div>
                <LimitToggle controller={controller} />
            </div>
            <div className="op-col op-col-right">
                <VuFace controller={controller} slice="output" />
                <GainKnob controller={controller} bind="output.gain" />
                <div className="op-knob-label">OUTPUT GAIN</div>
                <HelpButtons controller={controller} />
            </div>
        </div>
    );
}
