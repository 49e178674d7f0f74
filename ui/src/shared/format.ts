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

// The number in the reader's locale with digit grouping (1,234 in English). Grouping is asked
// for outright: the locale of a desktop without a language set ("C", read as POSIX) groups none.
export function formatCount(value: number): string {
  return value.toLocaleString(undefined, { useGrouping: true });
}

// Short month, day and year in US English (Mar 4, 2026); "—" when absent or unreadable.
export function formatDate(value: string | null | undefined): string {
  if (!value) return '—';
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return '—';
  return date.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
}

// Two-digit hour and minute on the 12-hour clock in US English (09:05 AM); "" when unreadable.
export function formatClockTime(value: string): string {
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return '';
  return date.toLocaleTimeString('en-US', { hour: '2-digit', minute: '2-digit' });
}

// The average processing time of one dictation: 2.4s under a minute, else 1m 5s. The whole time
// is rounded before it is split, so 119.6 s reads 2m 0s and never 1m 60s.
export function formatAverageProcessing(ms: number): string {
  const t = ms / 1000;
  if (t < 60) return `${t.toFixed(1)}s`;
  const s = Math.round(t);
  return `${Math.floor(s / 60)}m ${s % 60}s`;
}

// How long an app session ran: 1h 5m from an hour on, 12m from a minute on, else 45s.
export function formatSessionDuration(seconds: number): string {
  const d = Math.round(seconds);
  if (d >= 3600) return `${Math.floor(d / 3600)}h ${Math.floor((d % 3600) / 60)}m`;
  if (d >= 60) return `${Math.floor(d / 60)}m`;
  return `${d}s`;
}

export type StatusTone = 'grey' | 'amber' | 'green';

// A support ticket's badge: grey when closed, amber in progress, green for any other status;
// the label is the status with a capital first letter ("In Progress" for in_progress).
export function ticketStatus(status: string): { tone: StatusTone; label: string } {
  if (status === 'in_progress') return { tone: 'amber', label: 'In Progress' };
  return {
    tone: status === 'closed' ? 'grey' : 'green',
    label: status.charAt(0).toUpperCase() + status.slice(1),
  };
}

// The line while the agent answers, in the status pill, on the Record tab and in the overlay.
export function agentThinkingText(label: string): string {
  return `★ ${label === 'Agent' ? 'Agent is thinking…' : `${label} is thinking…`}`;
}
