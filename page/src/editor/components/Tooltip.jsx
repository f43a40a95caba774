import { TIPS, TIP_WIDTH, hasTip } from '../logic/tooltips.js';

// The root's border; tipX and tipY are measured from its outer corner, CSS offsets from inside it.
const ROOT_BORDER = 1;

export function Tooltip({ state }) {
    if (!state.tooltips || !hasTip(state.tipKey))
        return null;
    const [title, body] = TIPS[state.tipKey];
    const style = {
        left: state.tipX - TIP_WIDTH / 2 - ROOT_BORDER,
        top: state.tipY - ROOT_BORDER,
        transform: state.tipBelow ? undefined : 'translateY(-100%)',
    };
    return (
        <div className="op-tip" style={style}>
            <div className="op-tip-title">{title}</div>
            <div className="op-tip-body">{body}</div>
        </div>
    );
}
