// The main page's rules as plain functions: the default settings, the hotkey table, the level
// smoothing, the totals cache and the texts of the banner and the timer.
import type { RecordingMode, RecordingStatus, Settings } from '../bridge';

// Used before the native settings arrive, when get_settings fails and after sign-out; the same
// values and key order as the native defaults.
export const PAGE_DEFAULT_SETTINGS: Settings = {
  hotkey: 'Ctrl+Shift+Space',
  injection_mode: 'Type',
  whisper_model: 'BaseEn',
  language: 'auto',
  tone: 'neutral',
  sound_enabled: true,
  ai_prompt: '',
  recording_mode: 'Hold',
  agent_hotkey: null,
  llm_enabled: false,
  llm_model: 'SmolLM2TinyQ8',
  llm_behavior: 'smart',
};

export type HotkeyEvent = 'pressed' | 'released';

// What a hotkey event does, from the status and model flag the page holds when it arrives.
export function hotkeyAction(
  event: HotkeyEvent,
  mode: RecordingMode,
  status: RecordingStatus,
  modelLoaded: boolean,
): 'start' | 'stop' | null {
  if (event === 'pressed') {
    if (status === 'idle' && modelLoaded) return 'start';
    if (mode === 'Toggle' && status === 'recording') return 'stop';
    return null;
  }
  return mode === 'Hold' && status === 'recording' ? 'stop' : null;
}

// Each audio-level value moves the shown level 70 % of the way towards it.
export function smoothLevel(level: number, value: number): number {
  return level * 0.3 + value * 0.7;
}

export const TOTALS_CACHE_MS = 300_000;

// The year's totals are read again once they are older than five minutes (or never read).
export function totalsStale(hasTotals: boolean, fetchedAt: number, now: number): boolean {
  return !hasTotals || now - fetchedAt >= TOTALS_CACHE_MS;
}

// The message of a rejected command as the banner shows it: the shell rejects with an Error
// carrying it, the bridge with a text.
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// The banner after a sign-in whose token the desktop's secret store refused.
export function signInNotRememberedText(reason: string): string {
  return `This sign-in will not be remembered: the desktop's secret store could not keep it (${reason}). You will be asked to sign in again at the next start.`;
}

// The recording timer: minutes, a colon, seconds in two digits (0:07, 1:05, 12:00).
export function recordingTime(seconds: number): string {
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}
