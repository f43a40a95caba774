import { BrandWordmark } from '../shared/BrandWordmark.jsx';
import { modelLine } from './values.js';

const TAGLINE = 'Quiet tools for loud ideas.';
const SUBLINE = 'AUDIO TOOLS, TUNED BY EAR';

// Any click on the view hides it: clicks on the card and its content bubble up to the scrim.
export function SplashView({ productName, version, onClick }) {
    return (
        <div className="tb-splash-scrim" onClick={onClick}>
            <div className="tb-splash-card">
                <div className="tb-splash-panel">
                    <div className="tb-splash-content">
                        <BrandWordmark className="tb-splash-wordmark" />
                        <div className="tb-splash-model">{modelLine(productName, version)}</div>
                        <div className="tb-splash-divider" />
                        <div className="tb-splash-tagline">{TAGLINE}</div>
                        <div className="tb-splash-subline">{SUBLINE}</div>
                    </div>
                </div>
            </div>
        </div>
    );
}
