// A stand-in for the account service in page tests: `fetch` answered from a table of routes
// ("GET /me" → status and body), with every request recorded. Unknown routes answer 404.
import { vi } from 'vitest';

import { resetAuthCache } from '../account/auth';
import { installFakeIpc } from './fakeIpc';
import { installFakeSecrets } from './secrets';

export interface ServiceRequest {
  method: string;
  path: string;
  query: URLSearchParams;
  headers: Record<string, string>;
  body: unknown;
  keepalive: boolean;
}

// A reply: an envelope (sent as JSON with status 200), or a status with a JSON value or raw text.
export type ServiceReply = { status: number; json?: unknown; text?: string } | { success: boolean; data?: unknown; message?: string };

type Route = (request: ServiceRequest) => ServiceReply | Promise<ServiceReply>;

export class FakeService {
  readonly requests: ServiceRequest[] = [];
  private readonly routes = new Map<string, Route>();

  // "METHOD /path" without the query.
  on(route: string, reply: ServiceReply | Route): this {
    this.routes.set(route, typeof reply === 'function' ? reply : () => reply);
    return this;
  }

  requestsOf(route: string): ServiceRequest[] {
    return this.requests.filter((r) => `${r.method} ${r.path}` === route);
  }

  readonly fetch = async (input: RequestInfo | URL, init: RequestInit = {}): Promise<Response> => {
    const url = new URL(String(input), 'http://service.test');
    const headers = Object.fromEntries(new Headers(init.headers).entries());
    const raw = init.body;
    const request: ServiceRequest = {
      method: init.method ?? 'GET',
      path: url.pathname,
      query: url.searchParams,
      headers,
      body: typeof raw === 'string' ? JSON.parse(raw) : (raw ?? undefined),
      keepalive: init.keepalive === true,
    };
    this.requests.push(request);
    const route = this.routes.get(`${request.method} ${request.path}`);
    const reply: ServiceReply = route ? await route(request) : { status: 404, json: { success: false, message: 'Not found' } };
    if ('success' in reply) return jsonResponse(200, reply);
    if (reply.status === 204) return new Response(null, { status: 204 });
    if (reply.text !== undefined) return new Response(reply.text, { status: reply.status, headers: { 'Content-Type': 'text/html' } });
    return jsonResponse(reply.status, reply.json);
  };
}

function jsonResponse(status: number, value: unknown): Response {
  return new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });
}

// Replaces the global fetch for the rest of the test (vi.unstubAllGlobals restores it).
export function installFakeService(): FakeService {
  const service = new FakeService();
  vi.stubGlobal('fetch', service.fetch);
  return service;
}

// A network that is down: every fetch rejects as the browser's does.
export function failingFetch(): void {
  vi.stubGlobal('fetch', async () => {
    throw new TypeError('Failed to fetch');
  });
}

// Envelope shorthands: a success with its data, a refusal with its message.
export const ok = (data?: unknown): ServiceReply => (data === undefined ? { success: true } : { success: true, data });
export const refused = (message?: string): ServiceReply => (message === undefined ? { success: false } : { success: false, message });

// The page's surroundings for account tests: a fake shell with a keyring holding the given
// secrets, a fake service, and no token remembered from an earlier test.
export function installFakeAccountWorld(initialSecrets: Record<string, string> = {}) {
  resetAuthCache();
  const ipc = installFakeIpc();
  const secrets = installFakeSecrets(ipc, initialSecrets);
  const service = installFakeService();
  return { ipc, secrets, service };
}
