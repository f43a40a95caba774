// The LIMIT toggle, the TOOLTIPS and MANUAL buttons and the GLOBAL switch.
import { PlainButton } from './PlainButton.jsx';
import { useControl } from './useEditor.js';

export function LimitToggle({ controller }) {
    const on = useControl(controller, 'limit');
    return (
        <PlainButton className={`op-limit${on ? ' on' : ''}`} data-bind="mode.limit"
            onClick={() => controller.toggle('mode.limit')}>
            <span className="op-led">
                <span className="op-led-glow" />
                <span className="op-led-dot" />
            </span>
            <span className="op-limit-label">LIMIT</span>
        </PlainButton>
    );
}

export function HelpButtons({ controller }) {
    const tooltips = useControl(controller, 'tooltips');
    return (
        <div className="op-help">
            <PlainButton className={`op-help-btn op-tips${tooltips ? ' on' : ''}`} data-bind="help.tooltips"
                title="Tooltips" onClick={() => controller.toggle('help.tooltips')}>!</PlainButton>
            <PlainButton className="op-help-btn op-manual" data-bind="help.manual"
                title="Manual" onClick={() => controller.openManual()}>?</PlainButton>
        </div>
    );
}

export function GlobalSwitch({ controller }) {
    const on = Boolean(useControl(controller, 'global'));
    return (
        <div className={`op-global${on ? ' on' : ''}`} data-bind="os.global" onClick={() => controller.toggle('os.global')}>
            <span className="op-global-box"><span className="op-global-dot" /></span>
            <span className="op-global-label">GLOBAL</span>
        </div>
    );
}
