import { useLayoutEffect, useSyncExternalStore } from 'react';
import { DemoRail } from './DemoRail.jsx';
import { SplashView } from './SplashView.jsx';
import { announceReady, installBrand } from './brandBridge.js';
import { VIEW_SPLASH } from './splashModel.js';

// A layout effect, so that the splash shown at mount is in the very first painted frame.
function useBrandMount(model) {
    useLayoutEffect(() => {
        installBrand(window, model);

        const onKeyDown = (event) => {
            if (event.key === 'Escape')
                model.hide();
        };
        document.addEventListener('keydown', onKeyDown);

        announceReady(window);

        // Right after the first render the rail is always there, so the page shows itself at
        // once; in the plug-in the native side's own show then restarts the hold.
        if (document.querySelector('[data-demo-only]'))
            model.show(VIEW_SPLASH);

        return () => {
            model.dispose();
            document.removeEventListener('keydown', onKeyDown);
        };
    }, [model]);
}

export function SplashPage({ model }) {
    const state = useSyncExternalStore(model.subscribe, model.getState);
    useBrandMount(model);

    return (
        <>
            <div id="tb-splash-stage">
                {state.view === VIEW_SPLASH && (
                    <SplashView productName={state.productName} version={state.version} onClick={model.hide} />
                )}
            </div>
            <DemoRail onShow={() => model.show(VIEW_SPLASH)} onHide={model.hide} />
        </>
    );
}
