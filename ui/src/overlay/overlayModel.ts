// What the overlay draws, as plain functions of its state: the level smoothing, the bars, the
// timer text, the pill precedence and the colours that follow the level.
import type { RecordingStatus } from '../bridge';

// One weight per level bar, left to right.
export const BAR_WEIGHTS = [0.4, 0.7, 1, 0.75, 0.55, 0.9, 0.65, 0.5, 0.8] as const;

// A new level value moves the shown level three quarters of the way towards it.
export function smoothLevel(level: number, value: number): number {
  return level * 0.25 + value * 0.75;
}

// A silent microphone still shows 22 % of the shape; full level reaches 24 × weight pixels.
export function barHeight(weight: number, level: number): number {
  return 3 + (24 * weight - 3) * Math.max(0.22, level);
}

// From orange-red on the left to amber on the right.
export function barColor(index: number): string {
  return `hsl(${20 + 2.5 * index}, 95%, ${58 + 1.5 * index}%)`;
}

// 0:00, 0:09, 1:15, 12:03
export function timerText(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

export type PillKind = 'agent' | 'recording' | 'processing' | 'none';

// The agent at work comes first, then the recording, then the processing; idle draws nothing.
export function pillKind(agentLabel: string | null, status: RecordingStatus): PillKind {
  if (agentLabel !== null) return 'agent';
  if (status === 'recording') return 'recording';
  if (status === 'processing') return 'processing';
  return 'none';
}

export const ORANGE = '255, 107, 53';
export const AMBER = '255, 154, 60';
export const VIOLET = '124, 58, 237';

// The border and the glow brighten with the level (two decimals, as the style is written).
export function borderColor(level: number): string {
  return `rgba(${ORANGE}, ${(0.2 + 0.3 * level).toFixed(2)})`;
}

export function glowColor(rgb: string, level: number): string {
  return `rgba(${rgb}, ${(0.08 + 0.12 * level).toFixed(2)})`;
}

export function pillShadow(glow: string): string {
  return `0 6px 28px rgba(0, 0, 0, 0.7), 0 0 20px ${glow}`;
}
