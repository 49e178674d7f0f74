import type { CSSProperties, ReactNode } from 'react';

import { pillShadow } from './overlayModel';

// The common shape of the three pills: a rounded near-black row with a thin border and a glow.
export function Pill({ kind, border, glow, children }: { kind: string; border: string; glow: string; children: ReactNode }) {
  const style: CSSProperties = { border: `1px solid ${border}`, boxShadow: pillShadow(glow) };
  return (
    <div className="pill" data-pill={kind} style={style}>
      {children}
    </div>
  );
}

// A 16-px ring turning once per period; its top quarter in the full colour.
export function RingSpinner({ color, track, period }: { color: string; track: string; period: string }) {
  const style = { '--ring': color, '--ring-track': track, animationDuration: period } as CSSProperties;
  return <span className="ring-spinner" style={style} />;
}

// Three 4-px dots pulsing one after the other.
export function PulseDots({ color }: { color: string }) {
  return (
    <span className="pulse-dots">
      {[0, 150, 300].map((delay) => (
        <span key={delay} className="pulse-dot" style={{ background: color, animationDelay: `${delay}ms` }} />
      ))}
    </span>
  );
}
