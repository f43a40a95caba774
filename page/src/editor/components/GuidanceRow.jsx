function Card({ card }) {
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
}

export function GuidanceRow({ cards, opacity }) {
    return (
        <div className="op-guidance" style={{ opacity }}>
            <div className="op-guidance-sheen" />
            {cards.map((card) => <Card key={card.name} card={card} />)}
        </div>
    );
}
