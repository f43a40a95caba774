import { TIPS, TIP_WIDTH, hasTip } from '../logic/tooltips.js';
import { useControls } from './useEditor.js';

// The root's border; tipX and tipY are measured from its outer corner, CSS offsets from inside it.
const ROOT_BORDER = 1;

const TIP_FIELDS = ['tooltips', 'tipKey', 'tipX', 'tipY', 'tipBelow'];

export function Tooltip({ controller }) {
    const tip = useControls(controller, TIP_FIELDS);
    if (!tip.tooltips || !hasTip(tip.tipKey))
        return null;
    const [title, body] = TIPS[tip.tipKey];
    const style = {
        left: tip.tipX - TIP_WIDTH / 2 - ROOT_BORDER,
        top: tip.tipY - ROOT_BORDER,
        transform: tip.tipBelow ? undefined : 'translateY(-100%)',
    };
    return (
        <div className="op-tip" style={style}>
            <div className="op-tip-title">{title}</div>
            <div className="op-tip-body">{body}</div>
        </div>
    );
}
