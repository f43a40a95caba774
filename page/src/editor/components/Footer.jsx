import { vuRefText } from '../logic/valueText.js';
import { AssistCluster } from './AssistCluster.jsx';
import { GlobalSwitch } from './Buttons.jsx';
import { Dropdown } from './Dropdown.jsx';

export function Footer({ controller }) {
    return (
        <footer className="op-footer">
            <div className="op-os">
                <Dropdown controller={controller} bind="os.live" label="OS LIVE" listClass="op-list-os" />
                <Dropdown controller={controller} bind="os.render" label="OS RENDER" listClass="op-list-os" />
            </div>
            <GlobalSwitch controller={controller} />
            <div className="op-spacer" />
            <Dropdown controller={controller} bind="vu.ref" label="0 VU REF" shown={vuRefText} listClass="op-list-ref" />
            <AssistCluster controller={controller} />
        </footer>
    );
}
