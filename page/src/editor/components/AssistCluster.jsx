import { LIGHT_PINK } from '../../shared/palette.js';
import { ASSIST_GR, DEPTHS } from '../logic/controls.js';
import { unipolarRing } from '../logic/knobRing.js';
import { mixText } from '../logic/valueText.js';
import { Knob } from './Knob.jsx';
import { PlainButton } from './PlainButton.jsx';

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

// ASSIST button, depth caret with its menu, and the MIX knob, centred over the footer.
export function AssistCluster({ state, visuals, controller }) {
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
                    {state.asMenu && <DepthMenu controller={controller} depth={state.assistInt} />}
                </div>
                <div className="op-mix" data-bind="mix.wetdry">
                    <div className="op-mix-label">MIX</div>
                    <Knob controller={controller} bind="mix.wetdry" bindHere={false} size={40}
                        ring={unipolarRing(state.wetDry, 1)} text={mixText(state.wetDry)} textSize={9.5} textColour={LIGHT_PINK} />
                </div>
            </div>
        </div>
    );
}
