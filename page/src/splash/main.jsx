import '../shared/fonts.css';
import './splash.css';
import { createRoot } from 'react-dom/client';
import { SplashPage } from './SplashPage.jsx';
import { createSplashModel } from './splashModel.js';

const model = createSplashModel(() => window.TB && window.TB.brand, window);

// Decode every face now, so that no text of the splash ever shows in a fallback face.
if (document.fonts)
    document.fonts.forEach((face) => face.load().catch(() => {}));

createRoot(document.getElementById('root')).render(<SplashPage model={model} />);
