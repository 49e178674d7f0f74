// The shared rules for the numbers the page shows: time saved, durations, counts and dates.

// Typing at 40 words per minute takes 1.5 s a word; the saving is that time minus the processing
// time, in whole seconds, never below 0.
export function timeSavedSeconds(words: number, processingMs: number): number {
  return Math.max(0, Math.round(words * 1.5 - processingMs / 1000));
}

// 45s, 2m 25s (minutes from 60 s on).
export function minutesSeconds(seconds: number): string {
  const s = Math.round(seconds);
  if (s < 60) return `${s}s`;
  return `${Math.floor(s / 60)}m ${s % 60}s`;
}

// A time saved as the tabs show it: "—" under 3 seconds, else as minutesSeconds.
export function formatTimeSaved(seconds: number): string {
  return seconds < 3 ? '—' : minutesSeconds(seconds);
}

// 1h 5m, 12m 3s, 45s (the Record tab's year chip).
export function hoursMinutesSeconds(seconds: number): string {
  const s = Math.round(seconds);
  if (s >= 3600) return `${Math.floor(s / 3600)}h ${Math.floor((s % 3600) / 60)}m`;
  return minutesSeconds(s);
}

// The number in the reader's locale with digit grouping (1,234 in English).
export function formatCount(value: number): string {
  return value.toLocaleString();
}
