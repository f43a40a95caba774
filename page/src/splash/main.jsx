import '../shared/fonts.css';
import './splash.css';
import { createRoot } from 'react-dom/client';
import { SplashPage } from './SplashPage.jsx';
import { createSplashModel } from './splashModel.js';

const model = createSplashModel(() => window.TB && window.TB.brand, window);

// Load all three faces up front, not only those the first frame uses, so no later text waits on a face.
if (document.fonts)
    document.fonts.forEach((face) => face.load().catch(() => {}));

createRoot(document.getElementById('root')).render(<SplashPage model={model} />);
