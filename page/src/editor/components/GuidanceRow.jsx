import { memo } from 'react';
import { sameValue } from '../logic/viewStore.js';
import { useView } from './useEditor.js';

// A card whose texts and colours are those it shows already is left alone.
const Card = memo(function Card({ card }) {
    return (
        <div className="op-card">
            <div className="op-card-name">{card.name}</div>
            <div className={`op-card-line${card.mirrored ? ' mirrored' : ''}`}>
                <div className="op-card-value">
                    <span className="op-card-number" style={{ color: card.valueColour }}>{card.value}</span>
                    <span className="op-card-unit">{card.unit}</span>
                </div>
                <div className="op-card-status">
                    <span className="op-card-state" style={{ color: card.stateColour }}>{card.state}</span>
                    <span className="op-card-hint" style={{ color: card.hintColour }}>{card.hint}</span>
                </div>
            </div>
        </div>
    );
}, (a, b) => sameValue(a.card, b.card));

export function GuidanceRow({ controller }) {
    const cards = useView(controller, 'cards');
    const opacity = useView(controller, 'rowOpacity');
    return (
        <div className="op-guidance" style={{ opacity }}>
            <div className="op-guidance-sheen" />
            {cards.map((card) => <Card key={card.name} card={card} />)}
        </div>
    );
}
