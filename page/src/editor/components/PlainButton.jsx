// A button that never holds keyboard focus. In a host the Space bar runs the transport, and a
// button focused by a click would take a later Space or Enter as a second press. Pressing does
// not focus it (mousedown's default is what focuses), Tab skips it, and if a web view focuses it
// anyway the click lets go of the focus.
const keepFocus = (e) => e.preventDefault();

export function PlainButton({ onClick, children, ...props }) {
    return (
        <button type="button" tabIndex={-1} {...props} onMouseDown={keepFocus}
            onClick={(e) => {
                e.currentTarget.blur();
                onClick(e);
            }}>
            {children}
        </button>
    );
}
