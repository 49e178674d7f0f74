// A main page context for component tests: the page's initial state with the given changes,
// and every action a vi.fn the test can inspect or replace.
import { render, type RenderResult } from '@testing-library/react';
import type { ReactElement } from 'react';
import { vi } from 'vitest';

import type { Settings } from '../bridge';
import { initialPageState } from '../shared/initialPageState';
import { PAGE_DEFAULT_SETTINGS } from '../shared/pageRules';
import { createLiveStore, type LiveValues } from '../shared/liveStore';
import { PageContext, type PageActions, type PageContextValue, type PageState } from '../shared/PageContext';

export const defaultSettings: Settings = PAGE_DEFAULT_SETTINGS;

// The level and the recording's seconds go into the page's live store.
export function fakePage({ level, recordingSeconds, ...changes }: Partial<PageContextValue & LiveValues> = {}): PageContextValue {
  const state: PageState = {
    ...initialPageState(),
    view: 'main',
    user: { name: 'Rona Kells', email: 'rona@example.com' },
    speechModelLoaded: true,
    agent: { armed: false, agentMode: false, processingLabel: null, profiles: [] },
    narrow: true,
  };
  const actions: PageActions = {
    setError: vi.fn(),
    selectTab: vi.fn(),
    reloadHistory: vi.fn(async () => undefined),
    setSettings: vi.fn(),
    setSpeechModelLoaded: vi.fn(),
    setUser: vi.fn(),
    setLastResult: vi.fn(),
    closeResult: vi.fn(),
    start: vi.fn(async () => true),
    stop: vi.fn(async () => undefined),
    runSetup: vi.fn(async () => null),
    runAgentRequest: vi.fn(async () => undefined),
    signOut: vi.fn(async () => undefined),
  };
  return { ...state, ...actions, live: createLiveStore({ level: level ?? 0, recordingSeconds: recordingSeconds ?? 0 }), ...changes };
}

export function renderWithPage(ui: ReactElement, page: PageContextValue = fakePage()): RenderResult & { page: PageContextValue } {
  const result = render(<PageContext.Provider value={page}>{ui}</PageContext.Provider>);
  return { ...result, page };
}
