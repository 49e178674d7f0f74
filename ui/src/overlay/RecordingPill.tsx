import { ORANGE, BAR_WEIGHTS, barColor, barHeight, borderColor, glowColor, timerText } from './overlayModel';
import { Pill } from './Pill';

// The blinking dot, the nine level bars, the word, a divider and the timer.
export function RecordingPill({ level, seconds }: { level: number; seconds: number }) {
  return (
    <Pill kind="recording" border={borderColor(level)} glow={glowColor(ORANGE, level)}>
      <span className="rec-dot" />
      <span className="level-bars">
        {BAR_WEIGHTS.map((weight, i) => (
          <span
            key={i}
            className="level-bar"
            data-testid="level-bar"
            style={{ height: `${barHeight(weight, level)}px`, background: barColor(i) }}
          />
        ))}
      </span>
      <span className="rec-label">Recording</span>
      <span className="rec-divider" />
      <span className="rec-timer">{timerText(seconds)}</span>
    </Pill>
  );
}
