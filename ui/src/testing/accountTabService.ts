// A stand-in for the account service in page tests: `fetch` answered from a table of routes,
// every request recorded with its headers and body. An unrouted call fails like a dead network.
import { vi } from 'vitest';

export interface ServiceRequest {
  method: string;
  path: string;
  headers: Record<string, string>;
  // The parsed JSON body, the FormData of a multipart post, or undefined.
  body: unknown;
}

export interface ServiceReply {
  status?: number;
  // JSON-encoded unless it is a string.
  body?: unknown;
}

type Route = ServiceReply | ((request: ServiceRequest) => ServiceReply | Promise<ServiceReply>);

export class FakeService {
  readonly requests: ServiceRequest[] = [];
  private readonly routes = new Map<string, Route>();

  // "GET /usage/stats?period=week"; a route throwing an error is a network failure.
  on(methodAndPath: string, route: Route): this {
    this.routes.set(methodAndPath, route);
    return this;
  }

  requestsTo(methodAndPath: string): ServiceRequest[] {
    return this.requests.filter((r) => `${r.method} ${r.path}` === methodAndPath);
  }

  readonly fetch = async (input: RequestInfo | URL, init: RequestInit = {}): Promise<Response> => {
    const url = new URL(String(input), 'http://service.test');
    // As the page handed them over (a Headers object would trim a trailing space), names in
    // lower case.
    const headers = Object.fromEntries(
      Object.entries((init.headers ?? {}) as Record<string, string>).map(([name, value]) => [name.toLowerCase(), value]),
    );
    const body = typeof init.body === 'string' ? JSON.parse(init.body) : (init.body ?? undefined);
    const request: ServiceRequest = { method: init.method ?? 'GET', path: url.pathname + url.search, headers, body };
    this.requests.push(request);
    const route = this.routes.get(`${request.method} ${request.path}`);
    if (!route) throw new TypeError('Failed to fetch');
    const reply = typeof route === 'function' ? await route(request) : route;
    const status = reply.status ?? 200;
    if (status === 204) return new Response(null, { status });
    const text = typeof reply.body === 'string' ? reply.body : JSON.stringify(reply.body ?? {});
    return new Response(text, { status, headers: { 'Content-Type': 'application/json' } });
  };
}

// Answers the page's fetch calls until the test ends (vitest restores globals with
// vi.unstubAllGlobals, which the caller's afterEach runs).
export function installFakeService(): FakeService {
  const service = new FakeService();
  vi.stubGlobal('fetch', service.fetch);
  return service;
}

export const ok = <T>(data?: T): ServiceReply => ({ body: data === undefined ? { success: true } : { success: true, data } });
export const refused = (message?: string): ServiceReply => ({ body: message === undefined ? { success: false } : { success: false, message } });
