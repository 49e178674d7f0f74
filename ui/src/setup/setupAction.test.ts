import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Settings } from '../bridge';
import { installFakeIpc, type FakeIpc } from '../testing/fakeIpc';
import { defaultSettings } from '../testing/page';
import { runSetupAction, type SetupDeps } from './setupAction';

const account = vi.hoisted(() => ({ updateConfig: vi.fn() }));
vi.mock('../account', async (importOriginal) => ({ ...(await importOriginal<typeof import('../account')>()), updateConfig: account.updateConfig }));

let ipc: FakeIpc;
let log: string[];

beforeEach(() => {
  ipc = installFakeIpc();
  log = [];
  account.updateConfig.mockReset();
  account.updateConfig.mockImplementation(async () => {
    log.push('PUT /config');
    throw new TypeError('Failed to fetch');
  });
});

afterEach(() => {
  delete window.__VOXALUNE_IPC__;
});

function deps(changes: Partial<SetupDeps> = {}): SetupDeps {
  const record = (name: string) => (value: unknown) => log.push(`${name} ${JSON.stringify(value)}`);
  const invoke = ipc.invoke.bind(ipc);
  ipc.invoke = (cmd, args) => {
    log.push(cmd);
    return invoke(cmd, args);
  };
  return {
    settings: defaultSettings,
    modelUrls: { whisper: { LargeV3: 'http://127.0.0.1:9/large-v3.bin' } },
    setSettings: vi.fn((settings: Settings) => log.push(`setSettings ${settings.whisper_model}`)),
    setDownloadProgress: vi.fn(record('progress')),
    setSpeechModelLoaded: vi.fn(record('loaded')),
    setShowSetupScreen: vi.fn(record('setup')),
    setError: vi.fn(record('error')),
    ...changes,
  };
}

describe('runSetupAction', () => {
  it('stores the model, then downloads it from the catalogue and leaves the setup screen', async () => {
    await runSetupAction('LargeV3', deps());
    expect(log).toEqual([
      'progress 0',
      'save_settings',
      'PUT /config',
      'setSettings LargeV3',
      'download_model',
      'error null',
      'loaded true',
      'setup false',
      'progress null',
    ]);
    expect(ipc.callsOf('save_settings')[0].args.newSettings).toEqual({ ...defaultSettings, whisper_model: 'LargeV3' });
    expect(ipc.callsOf('download_model')[0].args).toEqual({ overrideUrl: 'http://127.0.0.1:9/large-v3.bin' });
  });

  it.each([
    ['no catalogue', null],
    ['no entry for the model', { whisper: { BaseEn: 'http://127.0.0.1:9/base.bin' } }],
  ])('downloads from the built-in address with %s', async (_name, modelUrls) => {
    await runSetupAction('LargeV3', deps({ modelUrls }));
    expect(ipc.callsOf('download_model')[0].args).toEqual({ overrideUrl: null });
  });

  it.each([
    { failing: 'save_settings', error: 'disk full', calls: ['progress 0', 'save_settings', 'error "disk full"', 'progress null'] },
    {
      failing: 'download_model',
      error: 'HTTP status client error (404 Not Found)',
      calls: ['progress 0', 'save_settings', 'PUT /config', 'setSettings LargeV3', 'download_model', 'error "HTTP status client error (404 Not Found)"', 'progress null'],
    },
  ])('a failing $failing: its text to the banner, back to choosing', async ({ failing, error, calls }) => {
    ipc.respond(failing, () => {
      throw new Error(error);
    });
    await runSetupAction('LargeV3', deps());
    expect(log).toEqual(calls);
  });
});
