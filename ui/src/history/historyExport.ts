// The history as a JSON file to keep: every entry with its text, time and the time in UTC.
import type { HistoryItem } from '../bridge';

export const EXPORT_TYPE = 'application/json';

export function exportFileName(now: Date): string {
  return `voxalune-history-${now.toISOString().slice(0, 10)}.json`;
}

export function exportJson(history: readonly HistoryItem[]): string {
  const entries = history.map((entry) => ({
    text: entry.text,
    timestamp: entry.timestamp,
    date: new Date(entry.timestamp * 1000).toISOString(),
  }));
  return JSON.stringify(entries, null, 2);
}

// Hands a file to the web view as a download, then releases the temporary object.
export function downloadFile(name: string, content: string, type: string): void {
  const url = URL.createObjectURL(new Blob([content], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  URL.revokeObjectURL(url);
}
