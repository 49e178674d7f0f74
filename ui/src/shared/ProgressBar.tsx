// A labelled download bar: the label on the left, the whole percent on the right.
import './ProgressBar.css';

export function ProgressBar({ progress, label = 'Downloading…' }: { progress: number; label?: string }) {
  const percent = Math.round(progress);
  const width = Math.min(100, Math.max(0, progress));
  return (
    <div className="vl-progress">
      <div className="vl-progress-head">
        <span>{label}</span>
        <span>{percent}%</span>
      </div>
      <div className="vl-progress-track" role="progressbar" aria-label={label} aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
        <div className="vl-progress-fill" style={{ width: `${width}%` }} />
      </div>
    </div>
  );
}
