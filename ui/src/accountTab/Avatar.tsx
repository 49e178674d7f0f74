// A round picture of the user: the image when there is one, else the initial letter.
import type { ReactNode } from 'react';

// The first character (a whole code point) of the first non-empty text, in upper case; "?"
// without any.
export function initialOf(...texts: (string | null | undefined)[]): string {
  const text = texts.find((t) => t);
  return text ? [...text][0].toUpperCase() : '?';
}

export function Avatar({ src, initial, size, children }: { src?: string | null; initial: string; size: number; children?: ReactNode }) {
  return (
    <div className="account-avatar" style={{ width: size, height: size, fontSize: Math.round(size * 0.4) }}>
      {src ? <img src={src} alt="Profile photo" /> : <span aria-label="Profile initial">{initial}</span>}
      {children}
    </div>
  );
}
