// The one road to the account service: JSON in, the reply envelope out, the bearer token added
// when the call wants it. A 401 to an authenticated call forgets the sign-in.
import { auth } from './auth';
import { API_BASE } from './config';
import type { Envelope } from './types';

export class UnauthorizedError extends Error {
  constructor() {
    super('__UNAUTHORIZED__');
    this.name = 'UnauthorizedError';
  }
}

export async function authHeaders(withToken: boolean): Promise<Record<string, string>> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json', Accept: 'application/json' };
  if (withToken) {
    const token = await auth.getToken();
    if (token) headers.Authorization = `Bearer ${token}`;
  }
  return headers;
}

export async function request<T = unknown>(
  method: string,
  path: string,
  body?: unknown,
  withToken = true,
): Promise<Envelope<T>> {
  const response = await fetch(API_BASE + path, {
    method,
    headers: await authHeaders(withToken),
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (response.status === 204) return { success: true };
  const parsed: unknown = await response.json();
  // Valid JSON that is not an object (null, a number) reads as a failed call, not as a crash.
  const envelope = (parsed !== null && typeof parsed === 'object' ? parsed : { success: false }) as Envelope<T>;
  if (response.status === 401 && withToken) {
    await auth.clearAll();
    throw new UnauthorizedError();
  }
  return envelope;
}
