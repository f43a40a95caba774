import { BrandWordmark } from '../../shared/BrandWordmark.jsx';

export function Header() {
    return (
        <header className="op-header">
            <div>
                <div className="op-product">VARELLO</div>
                <div className="op-subtitle">OPTICAL COMPRESSOR</div>
            </div>
            <BrandWordmark className="op-brand" />
        </header>
    );
}
