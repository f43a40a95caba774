import { useEffect, useRef, useSyncExternalStore } from 'react';
import { Footer } from './components/Footer.jsx';
import { GuidanceRow } from './components/GuidanceRow.jsx';
import { Header } from './components/Header.jsx';
import { MeterRow } from './components/MeterRow.jsx';
import { Tooltip } from './components/Tooltip.jsx';
import { placeTooltip } from './logic/tooltips.js';
import { editorView } from './logic/view.js';

// The editor panel, 1024 x 512 px. All state lives in the controller; this renders it. The
// controller, already reachable through window.TB, is made before the panel mounts.
export function Editor({ controller }) {
    const state = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
    const rootRef = useRef(null);

    useEffect(() => {
        controller.mount();
        return () => controller.unmount();
    }, [controller]);

    const onPointerMove = (e) => {
        const control = e.target instanceof Element ? e.target.closest('[data-bind]') : null;
        controller.hover(control?.getAttribute('data-bind') ?? null,
            () => placeTooltip(control.getBoundingClientRect(), rootRef.current.getBoundingClientRect()));
    };

    const view = editorView(state, controller.meters, controller.env.now());
    return (
        <div id="op-root" data-skin="dark" ref={rootRef} onPointerMove={onPointerMove} onPointerLeave={() => controller.leave()}>
            <Header />
            <MeterRow state={state} view={view} controller={controller} />
            <GuidanceRow cards={view.cards} opacity={view.visuals.rowOpacity} />
            <Footer state={state} visuals={view.visuals} controller={controller} />
            <Tooltip state={state} />
        </div>
    );
}
