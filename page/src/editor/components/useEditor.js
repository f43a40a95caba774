// Subscriptions to the editor controller. A component subscribes to the fields it shows and
// re-renders when one of them changes, never for a change elsewhere on the page.
import { useCallback, useRef, useSyncExternalStore } from 'react';

// One control field of the state, for example 'inputGain'.
export function useControl(controller, field) {
    return useSyncExternalStore(controller.subscribe, () => controller.state[field]);
}

// Several control fields as one object, kept while all of them stay the same.
export function useControls(controller, fields) {
    const last = useRef(null);
    const read = () => {
        const { state } = controller;
        const held = last.current;
        if (held !== null && fields.every((field) => held[field] === state[field]))
            return held;
        const picked = {};
        for (const field of fields)
            picked[field] = state[field];
        last.current = picked;
        return picked;
    };
    return useSyncExternalStore(controller.subscribe, read);
}

// One slice of what the meters and ASSIST draw (see editorView), for example 'cards'.
export function useView(controller, key) {
    const subscribe = useCallback((listener) => controller.view.subscribe(key, listener), [controller, key]);
    return useSyncExternalStore(subscribe, () => controller.view.get(key));
}
