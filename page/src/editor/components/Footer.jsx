import { vuRefText } from '../logic/valueText.js';
import { AssistCluster } from './AssistCluster.jsx';
import { GlobalSwitch } from './Buttons.jsx';
import { Dropdown } from './Dropdown.jsx';

export function Footer({ state, visuals, controller }) {
    return (
        <footer className="op-footer">
            <div className="op-os">
                <Dropdown controller={controller} bind="os.live" label="OS LIVE" value={state.osLive} open={state.osLiveOpen} listClass="op-list-os" />
                <Dropdown controller={controller} bind="os.render" label="OS RENDER" value={state.osRender} open={state.osRenderOpen} listClass="op-list-os" />
            </div>
            <GlobalSwitch on={Boolean(state.global)} controller={controller} />
            <div className="op-spacer" />
            <Dropdown controller={controller} bind="vu.ref" label="0 VU REF" value={state.vuRef} open={state.refOpen}
                shown={vuRefText} listClass="op-list-ref" />
            <AssistCluster state={state} visuals={visuals} controller={controller} />
        </footer>
    );
}
