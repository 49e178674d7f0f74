import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import type { FakeIpc } from '../testing/fakeIpc';
import { failingFetch, installFakeAccountWorld, type FakeService, type ServiceReply } from '../testing/fakeService';
import { checkSession, deepLinkSignIn, endAppSessionOnUnload, signOutAccount, startAppSession } from './session';

let ipc: FakeIpc;
let service: FakeService;
let secrets: Map<string, string>;

const rona = { name: 'Rona Kells', email: 'rona@example.com' };
const link = { token: 'tok-link', user_id: 42, name: 'Rona Kells', email: 'rona@example.com' };

// What is not the sign-in's: the agent's credentials, in page storage and in the keyring.
function storeAgentCredentials() {
  localStorage.setItem('vl:agent:endpoint', 'https://api.example.test/v1');
  localStorage.setItem('vl:agent:model', 'gpt-4o');
  secrets.set('vl:agent:key', 'sk-test');
}

// Only the sign-in is gone: no token and none of its page-storage keys; the rest stays.
function expectOnlySignInForgotten() {
  expect(secrets.has('vl:token')).toBe(false);
  for (const key of ['vl:user_id', 'vl:user_name', 'vl:user_email', 'vl:session_uuid', 'vl:usage_queue']) {
    expect(localStorage.getItem(key), key).toBeNull();
  }
  expect({ ...localStorage }).toEqual({ 'vl:agent:endpoint': 'https://api.example.test/v1', 'vl:agent:model': 'gpt-4o' });
  expect([...secrets]).toEqual([['vl:agent:key', 'sk-test']]);
}

beforeEach(() => {
  ({ ipc, secrets, service } = installFakeAccountWorld());
});
afterEach(() => {
  delete window.__VOXALUNE_IPC__;
});

describe('the session check at start-up', () => {
  it('confirms a stored token with /me', async () => {
    secrets.set('vl:token', 'tok-1');
    service.on('GET /me', { success: true, data: rona });
    await expect(checkSession()).resolves.toEqual(rona);
    expect(service.requests[0].headers.authorization).toBe('Bearer tok-1');
    expect(ipc.callsOf('get_pending_deep_link')).toHaveLength(0);
  });

  it('takes a deep link that arrived before the page', async () => {
    ipc.respond('get_pending_deep_link', () => link);
    service.on('GET /me', { success: true, data: rona });
    await expect(checkSession()).resolves.toEqual(rona);
    expect(secrets.get('vl:token')).toBe('tok-link');
    expect(localStorage.getItem('vl:user_id')).toBe('42');
    expect(ipc.callsOf('clear_pending_deep_link')).toHaveLength(1);
    expect(service.requests[0].headers.authorization).toBe('Bearer tok-link');
  });

  it.each([
    ['without token or link', () => null],
    [
      'with failing link commands',
      () => {
        throw 'no store';
      },
    ],
  ])('asks for a sign-in %s', async (_name, pending) => {
    ipc.respond('get_pending_deep_link', pending);
    await expect(checkSession()).resolves.toBeNull();
    expect(ipc.callsOf('get_pending_deep_link')).toHaveLength(1);
    expect(ipc.callsOf('clear_pending_deep_link')).toHaveLength(0);
    expect(secrets.has('vl:token')).toBe(false);
    expect(service.requests).toHaveLength(0);
  });

  it.each<[string, ServiceReply | 'network']>([
    ['a 401', { status: 401, json: { success: false, message: 'Unauthenticated.' } }],
    ['a reply without success', { success: false, message: 'nope' }],
    ['a reply without data', { success: true }],
    ['a network failure', 'network'],
  ])('forgets the sign-in after %s', async (_name, reply) => {
    secrets.set('vl:token', 'tok-1');
    localStorage.setItem('vl:user_name', 'Rona Kells');
    localStorage.setItem('vl:usage_queue', '[]');
    storeAgentCredentials();
    if (reply === 'network') failingFetch();
    else service.on('GET /me', reply);
    await expect(checkSession()).resolves.toBeNull();
    expect(secrets.has('vl:token')).toBe(false);
    expect(localStorage.getItem('vl:user_name')).toBeNull();
    expect(localStorage.getItem('vl:usage_queue')).toBeNull();
    expectOnlySignInForgotten();
  });
});

describe('the deep-link sign-in while the page runs', () => {
  it('stores the record, clears the pending link and confirms it', async () => {
    service.on('GET /me', { success: true, data: rona });
    await expect(deepLinkSignIn(link)).resolves.toEqual(rona);
    expect(secrets.get('vl:token')).toBe('tok-link');
    expect(ipc.log.indexOf('invoke clear_pending_deep_link')).toBeGreaterThan(-1);
  });

  it('does nothing more when /me refuses it', async () => {
    service.on('GET /me', { success: false });
    await expect(deepLinkSignIn(link)).resolves.toBeNull();
  });
});

describe('the app session', () => {
  it('starts with a new v4 id and ends on unload without being awaited', async () => {
    secrets.set('vl:token', 'tok-1');
    service.on('POST /sessions/start', { success: true });
    service.on('POST /sessions/end', { success: true });
    startAppSession();
    const id = localStorage.getItem('vl:session_uuid');
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    await expect.poll(() => service.requestsOf('POST /sessions/start').length).toBe(1);
    expect(service.requests[0].body).toEqual({ session_uuid: id, platform: 'linux', app_version: '0.1.0' });

    endAppSessionOnUnload();
    expect(localStorage.getItem('vl:session_uuid')).toBeNull();
    await expect.poll(() => service.requestsOf('POST /sessions/end').length).toBe(1);
    expect(service.requestsOf('POST /sessions/end')[0].body).toEqual({ session_uuid: id });
    // A second unload event finds no session to end.
    endAppSessionOnUnload();
    expect(service.requestsOf('POST /sessions/end')).toHaveLength(1);
  });

  it('signs out: session end, logout, then the sign-in forgotten and the rest kept, whatever the service answers', async () => {
    secrets.set('vl:token', 'tok-1');
    localStorage.setItem('vl:session_uuid', 'sess-1');
    localStorage.setItem('vl:user_id', '42');
    localStorage.setItem('vl:user_name', 'Rona Kells');
    localStorage.setItem('vl:user_email', 'rona@example.com');
    localStorage.setItem('vl:usage_queue', '[{"word_count":2}]');
    storeAgentCredentials();
    service.on('POST /sessions/end', { status: 500, text: 'down' });
    service.on('POST /auth/logout', { status: 204 });
    await signOutAccount();
    expect(service.requests.map((r) => [r.path, r.headers.authorization])).toEqual([
      ['/sessions/end', 'Bearer tok-1'],
      ['/auth/logout', 'Bearer tok-1'],
    ]);
    expect(service.requestsOf('POST /sessions/end')[0].body).toEqual({ session_uuid: 'sess-1' });
    expectOnlySignInForgotten();
  });
});
