import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { installFakeAccountWorld, type FakeService } from '../testing/fakeService';
import { auth, closeTicket, getMe, getPlatform, login, request, UnauthorizedError } from '.';

let service: FakeService;
let secrets: Map<string, string>;

function signedIn() {
  secrets.set('vl:token', 'tok-1');
  localStorage.setItem('vl:user_id', '7');
  localStorage.setItem('vl:user_name', 'Rona Kells');
  localStorage.setItem('vl:user_email', 'rona@example.com');
  localStorage.setItem('vl:session_uuid', '1b4e28ba-2fa1-41d2-883f-0016d3cca427');
  localStorage.setItem('vl:usage_queue', '[{"session_uuid":"x","word_count":1}]');
}

const signInKeys = ['vl:user_id', 'vl:user_name', 'vl:user_email', 'vl:session_uuid', 'vl:usage_queue'];

beforeEach(() => {
  ({ secrets, service } = installFakeAccountWorld());
});
afterEach(() => {
  delete window.__VOXALUNE_IPC__;
});

describe('request', () => {
  it.each([
    ['with a stored token', true, true, 'Bearer tok-1'],
    ['without a stored token', false, true, undefined],
    ['for a call without token', true, false, undefined],
  ])('headers %s', async (_name, stored, wanted, authorization) => {
    if (stored) secrets.set('vl:token', 'tok-1');
    service.on('POST /x', { success: true });
    await request('POST', '/x', { a: 1, b: [2] }, wanted);
    const [sent] = service.requests;
    expect(sent.headers['content-type']).toBe('application/json');
    expect(sent.headers.accept).toBe('application/json');
    expect(sent.headers.authorization).toBe(authorization);
    expect(sent.body).toEqual({ a: 1, b: [2] });
  });

  it('reads a 204 as success without data', async () => {
    signedIn();
    service.on('POST /support/tickets/12/close', { status: 204 });
    await expect(closeTicket(12)).resolves.toEqual({ success: true });
    expect(service.requests[0].body).toEqual({});
  });

  it('reads a 401 to login as an ordinary envelope and forgets nothing', async () => {
    signedIn();
    service.on('POST /auth/login', { status: 401, json: { success: false, message: 'Invalid credentials.' } });
    await expect(login('rona@example.com', 'wrong')).resolves.toEqual({ success: false, message: 'Invalid credentials.' });
    expect(secrets.get('vl:token')).toBe('tok-1');
    for (const key of signInKeys) expect(localStorage.getItem(key)).not.toBeNull();
  });

  it('forgets the whole sign-in on a 401 to an authenticated call', async () => {
    signedIn();
    service.on('GET /me', { status: 401, json: { success: false, message: 'Unauthenticated.' } });
    const failure = await getMe().catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(UnauthorizedError);
    expect((failure as Error).message).toBe('__UNAUTHORIZED__');
    expect(secrets.has('vl:token')).toBe(false);
    for (const key of signInKeys) expect(localStorage.getItem(key)).toBeNull();
    // Later calls go without a token.
    service.on('GET /me', { success: false });
    await getMe();
    expect(service.requests[1].headers.authorization).toBeUndefined();
    expect(await auth.getToken()).toBeNull();
  });

  it('fails on a body that is not JSON', async () => {
    service.on('GET /x', { status: 500, text: '<html>Bad gateway</html>' });
    await expect(request('GET', '/x')).rejects.toThrow();
  });
});

it.each([
  ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'macos'],
  ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows'],
  ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'linux'],
])('platform of %s is %s', (agent, platform) => {
  expect(getPlatform(agent)).toBe(platform);
});
