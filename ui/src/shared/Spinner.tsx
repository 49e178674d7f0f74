// The turning ring shown while something loads, and the loading label built on it.
import './theme.css';

export function Spinner({ size = 40 }: { size?: number }) {
  const inner = size - Math.round(0.2 * size);
  return (
    <span className="vl-spinner" role="progressbar" aria-busy="true" style={{ width: size, height: size }}>
      <span style={{ width: inner, height: inner }} />
    </span>
  );
}

export function LoadingLabel({ text = 'Loading…' }: { text?: string }) {
  return (
    <div className="vl-loading">
      <Spinner size={44} />
      <span>{text}</span>
    </div>
  );
}
