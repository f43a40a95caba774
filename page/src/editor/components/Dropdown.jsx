import { MENUS } from '../logic/controls.js';
import { useControl } from './useEditor.js';

// A footer dropdown: label above a face showing `shown(value)`; the list opens upwards.
// The bind key sits on the face and list, not on the label.
export function Dropdown({ controller, bind, label, shown = String, listClass = '' }) {
    const { options, field, open: openField } = MENUS[bind];
    const value = useControl(controller, field);
    const open = useControl(controller, openField);
    return (
        <div className="op-dd-group">
            <div className="op-dd-label">{label}</div>
            <div className="op-dd" data-bind={bind}>
                <div className="op-dd-face" onClick={() => controller.toggleMenu(bind)}>
                    <span className="op-dd-value">{shown(value)}</span>
                    <span className="op-dd-caret">▾</span>
                </div>
                {open && (
                    <div className={`op-list ${listClass}`}>
                        {options.map((option) => (
                            <div key={option} className={`op-list-row${option === value ? ' selected' : ''}`}
                                onClick={() => controller.pick(bind, option)}>
                                {shown(option)}
                            </div>
                        ))}
                    </div>
                )}
            </div>
        </div>
    );
}
