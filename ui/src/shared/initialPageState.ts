// The page's state when it loads: checking the sign-in, idle, default settings, nothing read yet.
import type { PageState } from './PageContext';
import { PAGE_DEFAULT_SETTINGS } from './pageRules';

// The agent's part is the agent flow's; the layout is read once at load.
export type AppState = Omit<PageState, 'agent' | 'narrow'>;

export function initialPageState(): AppState {
  return {
    view: 'checking',
    updateInfo: null,
    noticeDismissed: false,
    modelUrls: null,
    user: null,
    status: 'idle',
    settings: PAGE_DEFAULT_SETTINGS,
    history: [],
    lastResult: '',
    tab: 'main',
    speechModelLoaded: false,
    setupFlag: false,
    downloadProgress: null,
    llmLoaded: false,
    llmDownloaded: false,
    llmDownloadProgress: null,
    error: null,
    lastStats: null,
    totals: null,
  };
}

