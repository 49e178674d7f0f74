// The main page's shared state and actions, held by App and handed to the tabs and screens.
// The tabs keep only their own local state (forms, visible counts, flags).
import { createContext, useContext } from 'react';

import type { HistoryItem, RecordingStatus, Settings, TranscriptStats, WhisperModel } from '../bridge';
import type { AgentProfile, ModelUrls, Totals, UpdateInfo, UserRecord } from '../account';
import { useLiveValue, type LiveStore, type LiveValues } from './liveStore';

export type View = 'checking' | 'login' | 'main';
export type Tab = 'main' | 'history' | 'settings' | 'account';

// The agent flow's state: armed and the display flag live from the agent hotkey to the
// transcript (or the next idle status); the label while the service answers.
export interface AgentFlowState {
  armed: boolean;
  agentMode: boolean;
  processingLabel: string | null;
  profiles: AgentProfile[];
}

export interface PageState {
  view: View;
  updateInfo: UpdateInfo | null;
  noticeDismissed: boolean;
  modelUrls: ModelUrls | null;
  user: UserRecord | null;
  status: RecordingStatus;
  settings: Settings;
  history: HistoryItem[];
  lastResult: string;
  tab: Tab;
  speechModelLoaded: boolean;
  setupFlag: boolean;
  downloadProgress: number | null;
  llmLoaded: boolean;
  llmDownloaded: boolean;
  llmDownloadProgress: number | null;
  error: string | null;
  lastStats: TranscriptStats | null;
  totals: Totals | null;
  agent: AgentFlowState;
  // Read once when the page loads: narrower than 520 px.
  narrow: boolean;
}

export interface PageActions {
  setError(text: string | null): void;
  selectTab(tab: Tab): void;
  // get_history into the history list; a failure goes to the console and the list stays.
  reloadHistory(): Promise<void>;
  setSettings(settings: Settings): void;
  setSpeechModelLoaded(loaded: boolean): void;
  setUser(user: UserRecord | null): void;
  setLastResult(text: string): void;
  // The result card's close button: no last result and no last stats.
  closeResult(): void;
  // Start and Stop as the hotkeys and the record button run them (banner on failure); start
  // answers whether the recording started.
  start(): Promise<boolean>;
  stop(): Promise<void>;
  // The set-up action: store the model as the speech model, download and load it. Answers the
  // failure's text, or null once the model is set up.
  runSetup(model: WhisperModel): Promise<string | null>;
  // The agent request for a text, with the profile chosen in the History tab or none.
  runAgentRequest(text: string, profile?: AgentProfile): Promise<void>;
  // The Account tab's "Sign Out": ends the session, logs out, forgets the sign-in, resets the page.
  signOut(): Promise<void>;
}

// The page state and actions, and the store of the values that change many times a second.
export type PageContextValue = PageState & PageActions & { live: LiveStore };

export const PageContext = createContext<PageContextValue | null>(null);

export function usePage(): PageContextValue {
  const page = useContext(PageContext);
  if (!page) throw new Error('usePage outside the main page');
  return page;
}

// The microphone level or the recording's seconds, drawn without re-rendering the rest of the page.
export function useLive<K extends keyof LiveValues>(key: K): LiveValues[K] {
  return useLiveValue(usePage().live, key);
}
