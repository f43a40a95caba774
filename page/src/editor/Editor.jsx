import { useEffect, useRef } from 'react';
import { Footer } from './components/Footer.jsx';
import { GuidanceRow } from './components/GuidanceRow.jsx';
import { Header } from './components/Header.jsx';
import { MeterRow } from './components/MeterRow.jsx';
import { Tooltip } from './components/Tooltip.jsx';
import { placeTooltip } from './logic/tooltips.js';

// The editor panel, 1024 x 512 px. All state lives in the controller; each part of the panel
// subscribes to what it shows, so the panel itself renders once. The controller, already
// reachable through window.TB, is made before the panel mounts.
export function Editor({ controller }) {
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

    return (
        <div id="op-root" data-skin="dark" ref={rootRef} onPointerMove={onPointerMove} onPointerLeave={() => controller.leave()}>
            <Header />
            <MeterRow controller={controller} />
            <GuidanceRow controller={controller} />
            <Footer controller={controller} />
            <Tooltip controller={controller} />
        </div>
    );
}
