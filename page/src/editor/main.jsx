import '../shared/fonts.css';
import { createRoot } from 'react-dom/client';

function App() {
    return <div style={{ fontFamily: 'Hanken Grotesk' }}>VARELLO 4×</div>;
}

createRoot(document.getElementById('root')).render(<App />);
