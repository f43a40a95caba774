// Development strip for viewing the page in a plain browser; the native side removes it on load.
export function DemoRail({ onShow, onHide }) {
    return (
        <div className="tb-demo-rail" data-demo-only="">
            <div className="tb-demo-caption">DEMO RAIL</div>
            <button type="button" className="tb-demo-button" onClick={onShow}>SHOW SPLASH</button>
            <button type="button" className="tb-demo-button" onClick={onHide}>HIDE SPLASH</button>
        </div>
    );
}
