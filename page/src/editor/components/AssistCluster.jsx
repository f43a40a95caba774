import { memo, useMemo } from 'react';
import { LIGHT_PINK } from '../../shared/palette.js';
import { ASSIST_GR, DEPTHS } from '../logic/controls.js';
import { unipolarRing } from '../logic/knobRing.js';
import { mixText } from '../logic/valueText.js';
import { Knob } from './Knob.jsx';
import { PlainButton } from './PlainButton.jsx';
import { useControl, useView } from './useEditor.js';

function DepthMenu({ controller, depth }) {
    return (
        <div className="op-list op-depth-menu">
            {DEPTHS.map((name) => (
                <div key={name} className={`op-depth-row${name === depth ? ' selected' : ''}`}
                    onClick={() => controller.pick('assist.intensity', name)}>
                    <span className="op-depth-name">{name}</span>
                    <span className="op-depth-gr">{ASSIST_GR[name]} dB GR</span>
                </div>
            ))}
        </div>
    );
}

const MixKnob = memo(function MixKnob({ controller }) {
    const wetDry = useControl(controller, 'wetDry');
    const ring = useMemo(() => unipolarRing(wetDry, 1), [wetDry]);
    return (
        <Knob controller={controller} bind="mix.wetdry" bindHere={false} size={40}
            ring={ring} text={mixText(wetDry)} textSize={9.5} textColour={LIGHT_PINK} />
    );
});

// ASSIST button, depth caret with its menu, and the MIX knob, centred over the footer. The
// button's looks pulse on every tick while listening; the MIX knob, memoised on the
// controller alone, is left out of those renders.
export function AssistCluster({ controller }) {
    const visuals = useView(controller, 'assistButton');
    const menuOpen = useControl(controller, 'asMenu');
    const depth = useControl(controller, 'assistInt');
    return (
        <div className="op-assist-layer">
            <div className="op-assist" style={{
                boxShadow: `0 0 0 1px rgba(212,83,126,0.45), 0 4px 16px rgba(212,83,126,${visuals.glowAlpha})`,
            }}>
                <PlainButton className="op-assist-btn" data-bind="assist" onClick={() => controller.assistPress()}>
                    <span className="op-assist-hl" style={{ opacity: visuals.highlightOpacity }} />
                    <span className="op-assist-dot" style={{ opacity: visuals.dotOpacity }} />
                    <span className="op-assist-label">{visuals.label}</span>
                </PlainButton>
                <div className="op-depth" data-bind="assist.intensity">
                    <PlainButton className="op-depth-caret" title="Depth"
                        onClick={() => controller.toggleMenu('assist.intensity')}>▾</PlainButton>
                    {menuOpen && <DepthMenu controller={controller} depth={depth} />}
                </div>
                <div className="op-mix" data-bind="mix.wetdry">
                    <div className="op-mix-label">MIX</div>
                    <MixKnob controller={controller} />
                </div>
            </div>
        </div>
    );
}
