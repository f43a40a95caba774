import '../shared/fonts.css';
import './styles/root.css';
import './styles/meters.css';
import './styles/guidance.css';
import './styles/footer.css';
import './styles/tooltip.css';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { Editor } from './Editor.jsx';
import { browserEnv, installBridge } from './logic/bridge.js';
import { EditorController } from './logic/editorController.js';

// window.TB exists from the moment this module runs, before React's first render and paint:
// the native side's installer, syncs and meter pushes may arrive before the panel has mounted,
// and the controller takes them whether or not anything renders it yet.
// A tick's faces are committed and laid out before its cards change (see the controller's tick).
const controller = new EditorController({
    ...browserEnv(window),
    renderApart: (fn) => {
        flushSync(fn);
        void document.body.offsetHeight;
    },
});
installBridge(window, controller);

// The web view reports a page nobody can see as hidden; the page then stops drawing.
controller.setHidden(document.hidden);
document.addEventListener('visibilitychange', () => controller.setHidden(document.hidden));

// Tooltip bodies are the only text at weight 400 and appear late; load all three faces now
// so that no text waits for its face while the page is in use.
for (const weight of [400, 500, 600])
    document.fonts.load(`${weight} 12px "Hanken Grotesk"`);

// In a plain browser the panel sits in a black frame; the native side's style fix removes
// the frame's margins when the page runs inside the editor.
createRoot(document.getElementById('root')).render(
    <div className="op-frame">
        <Editor controller={controller} />
    </div>,
);
