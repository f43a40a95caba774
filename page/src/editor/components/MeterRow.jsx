import { PINK2 } from '../../shared/palette.js';
import { bipolarRing, unipolarRing } from '../logic/knobRing.js';
import { gainText, reductionText } from '../logic/valueText.js';
import { HelpButtons, LimitToggle } from './Buttons.jsx';
import { Knob } from './Knob.jsx';
import { VuFace } from './VuFace.jsx';

function GainKnob({ controller, bind, value, ringOpacity }) {
    const { text, size } = gainText(value);
    return (
        <Knob controller={controller} bind={bind} size={128} ring={bipolarRing(value)} ringOpacity={ringOpacity}
            text={text} textSize={size} textColour={PINK2} />
    );
}

export function MeterRow({ state, view, controller }) {
    const { faces, visuals } = view;
    return (
        <div className="op-meters">
            <div className="op-col op-col-left">
                <VuFace d={faces.input} />
                <GainKnob controller={controller} bind="input.gain" value={state.inputGain} ringOpacity={visuals.ringOpacity} />
                <div className="op-knob-label">INPUT GAIN</div>
            </div>
            <div className="op-col op-col-mid">
                <VuFace d={faces.reduction} />
                <Knob controller={controller} bind="peak.reduction" size={112} ring={unipolarRing(state.peakReduction, 100)}
                    ringOpacity={visuals.ringOpacity} text={reductionText(state.peakReduction)} textSize={26} textColour={PINK2} />
                <div className="op-knob-label op-pr-label">PEAK REDUCTION</div>
                <LimitToggle on={state.limit} controller={controller} />
            </div>
            <div className="op-col op-col-right">
                <VuFace d={faces.output} />
                <GainKnob controller={controller} bind="output.gain" value={state.outputGain} ringOpacity={visuals.ringOpacity} />
                <div className="op-knob-label">OUTPUT GAIN</div>
                <HelpButtons tooltips={state.tooltips} controller={controller} />
            </div>
        </div>
    );
}
