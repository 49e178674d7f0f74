import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { resetAuthCache } from '../account/auth';
import { installFakeIpc, type FakeIpc } from '../testing/fakeIpc';
import { installFakeSecrets } from '../testing/secrets';
import { installFakeService, type FakeService } from '../testing/fakeService';
import { App } from './App';
import { PAGE_DEFAULT_SETTINGS } from './pageRules';

let ipc: FakeIpc;
let service: FakeService;
let secrets: Map<string, string>;

function given({ token = 'tok-1' as string | null } = {}) {
  ipc = installFakeIpc();
  secrets = installFakeSecrets(ipc, token ? { 'vl:token': token } : {});
  ipc.respond('get_settings', () => PAGE_DEFAULT_SETTINGS);
  ipc.respond('is_model_loaded', () => true);
  ipc.respond('get_history', () => []);
  service = installFakeService();
  service.on('GET /app/version', { success: true, data: { update_type: 'none', latest_version: '0.1.0' } });
  service.on('GET /me', { success: true, data: { name: 'Rona Kells', email: 'rona@example.com' } });
  service.on('GET /usage/stats', { success: true, data: { totals: { words: 0, processing_ms: 0, entries: 0 }, buckets: [], bucket_type: 'month' } });
}

beforeEach(() => resetAuthCache());
afterEach(() => {
  delete window.__VOXALUNE_IPC__;
});

describe('screens', () => {
  it('shows the sign-in screen without a stored token', async () => {
    given({ token: null });
    render(<App />);
    expect(await screen.findByRole('heading', { name: 'Welcome back' })).toBeInTheDocument();
  });

  it('opens the main view with a stored sign-in', async () => {
    given();
    render(<App />);
    expect(await screen.findByRole('status')).toHaveTextContent('Ready');
    expect(screen.getByRole('button', { name: 'Record' })).toHaveAttribute('aria-current', 'page');
    expect(secrets.get('vl:token')).toBe('tok-1');
  });

  it('follows the dictation status', async () => {
    given();
    render(<App />);
    const pill = await screen.findByRole('status');
    act(() => ipc.emit('status-changed', 'recording'));
    expect(pill).toHaveTextContent('Recording');
  });
});
