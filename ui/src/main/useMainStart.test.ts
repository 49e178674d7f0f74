import { renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { Settings } from '../bridge';
import type { PageState, View } from '../shared/PageContext';
import { PAGE_DEFAULT_SETTINGS } from '../shared/pageRules';
import { deferred, type FakeIpc } from '../testing/fakeIpc';
import { installFakeAccountWorld, ok, type FakeService, type ServiceReply } from '../testing/fakeService';
import { createMainRuns } from './mainRuns';
import { useMainStart } from './useMainStart';

let ipc: FakeIpc;
let service: FakeService;

type Model = 'loaded' | 'loads' | 'load fails' | 'check fails';

interface Given {
  model?: Model;
  view?: View;
  settings?: () => Settings | Promise<Settings>;
  config?: ServiceReply;
}

// The hook under a page whose state is a plain record; `view` is what the page shows now.
function start({ model = 'loaded', view = 'main', settings = () => ({ ...PAGE_DEFAULT_SETTINGS, tone: 'casual' }), config }: Given = {}) {
  ({ ipc, service } = installFakeAccountWorld({ 'vl:token': 'tok-1' }));
  if (config) service.on('GET /config', config);
  ipc.respond('get_settings', settings);
  ipc.respond('is_llm_model_downloaded', () => true);
  ipc.respond('is_llm_loaded', () => false);
  ipc.respond('is_model_loaded', () => {
    if (model === 'check fails') throw 'state unavailable';
    return model === 'loaded';
  });
  ipc.respond('load_model', () => {
    if (model === 'load fails') throw 'Model file not found';
    return 'loaded';
  });
  const page = { view } as Pick<PageState, 'view'> & Partial<PageState>;
  const update = vi.fn((changes: Partial<PageState>) => Object.assign(page, changes));
  const deps = {
    runs: createMainRuns(),
    current: () => page,
    update,
    reloadHistory: vi.fn(async () => undefined),
    refreshTotals: vi.fn(async () => undefined),
    loadProfiles: vi.fn(async () => undefined),
  };
  const hook = renderHook(({ shown }) => useMainStart(shown, deps), { initialProps: { shown: view } });
  return { page, update, deps, hook };
}

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__VOXALUNE_IPC__;
});

describe('the start of the main view', () => {
  it('asks nothing until the view is "main"', async () => {
    const { hook, deps } = start({ view: 'login' });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(ipc.calls.filter((c) => !c.cmd.startsWith('plugin:'))).toEqual([]);
    expect(deps.reloadHistory).not.toHaveBeenCalled();
    hook.rerender({ shown: 'main' });
    await vi.waitFor(() => expect(ipc.callsOf('get_settings')).toHaveLength(1));
  });

  it('takes the native settings, the lists, the flags and the loaded model', async () => {
    const { page, deps } = start();
    await vi.waitFor(() => expect(page.speechModelLoaded).toBe(true));
    await vi.waitFor(() => expect(page.llmLoaded).toBe(false));
    expect(page.settings).toEqual({ ...PAGE_DEFAULT_SETTINGS, tone: 'casual' });
    expect(page.llmDownloaded).toBe(true);
    expect(page.setupFlag).toBeUndefined();
    expect(ipc.callsOf('load_model')).toHaveLength(0);
    for (const read of [deps.reloadHistory, deps.refreshTotals, deps.loadProfiles]) expect(read).toHaveBeenCalledTimes(1);
  });

  it('lays the service copy over the native settings, stores it and registers its hotkey', async () => {
    const { page } = start({ config: ok({ hotkey: 'Alt+Shift+D', sound_enabled: false, recording_mode: 'Toggle' }) });
    await vi.waitFor(() => expect(ipc.callsOf('update_hotkey')).toHaveLength(1));
    const merged: Settings = { ...PAGE_DEFAULT_SETTINGS, tone: 'casual', hotkey: 'Alt+Shift+D', sound_enabled: false };
    expect(page.settings).toEqual(merged);
    expect(ipc.callsOf('save_settings')[0].args.newSettings).toEqual(merged);
    expect(ipc.callsOf('update_hotkey')[0].args).toEqual({ newHotkey: 'Alt+Shift+D', oldHotkey: 'Ctrl+Shift+Space' });
  });

  it.each<[Model, Partial<PageState>, number]>([
    ['loads', { speechModelLoaded: true }, 1],
    ['load fails', { speechModelLoaded: false, setupFlag: true }, 1],
    ['check fails', { setupFlag: true }, 0],
  ])('a speech model that %s', async (model, expected, loads) => {
    const { page } = start({ model });
    await vi.waitFor(() => expect(page).toMatchObject(expected));
    expect(ipc.callsOf('load_model')).toHaveLength(loads);
  });

  it.each<[string, (started: ReturnType<typeof start>) => void]>([
    ['the view was left', ({ page, hook }) => {
      page.view = 'login';
      hook.rerender({ shown: 'login' });
    }],
    ['a new run began', ({ deps }) => deps.runs.begin()],
  ])('takes nothing that answers after %s', async (_name, leave) => {
    const settings = deferred<Settings>();
    const started = start({ settings: () => settings.promise, config: ok({ tone: 'formal' }) });
    await vi.waitFor(() => expect(ipc.callsOf('get_settings')).toHaveLength(1));
    leave(started);
    settings.resolve({ ...PAGE_DEFAULT_SETTINGS, tone: 'formal' });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(started.update).not.toHaveBeenCalled();
    expect(ipc.callsOf('is_model_loaded')).toHaveLength(0);
    expect(service.requestsOf('GET /config')).toHaveLength(0);
    expect(started.deps.reloadHistory).not.toHaveBeenCalled();
  });
});
