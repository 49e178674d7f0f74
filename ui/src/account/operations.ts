// One function per call of the account service.
import { auth } from './auth';
import { API_BASE, APP_VERSION } from './config';
import { getPlatform } from './platform';
import { request } from './request';
import type { ServerConfig } from './serverConfig';
import type {
  AccountSummary,
  Envelope,
  ModelUrls,
  Period,
  SignIn,
  Stats,
  Ticket,
  TicketSummary,
  UpdateInfo,
  UsageRecord,
  UserRecord,
} from './types';

// The account-summary call's path: the month's usage and the recent sessions.
export const ACCOUNT_SUMMARY_PATH = '/account/summary';

export const login = (email: string, password: string) =>
  request<SignIn>('POST', '/auth/login', { email, password }, false);

export const register = (name: string, email: string, password: string, passwordConfirmation: string) =>
  request<SignIn>('POST', '/auth/register', { name, email, password, password_confirmation: passwordConfirmation }, false);

export const logout = () => request('POST', '/auth/logout');

export const checkVersion = (version: string = APP_VERSION) =>
  request<UpdateInfo>('GET', `/app/version?v=${encodeURIComponent(version)}`, undefined, false);

export const getModelUrls = () => request<ModelUrls>('GET', '/app/models', undefined, false);

export const getMe = () => request<UserRecord>('GET', '/me');

// Empty fields stay out of the body.
export const updateProfile = (name: string, email: string) => {
  const body: { name?: string; email?: string } = {};
  if (name) body.name = name;
  if (email) body.email = email;
  return request<UserRecord>('PUT', '/profile', body);
};

export const startSession = (sessionUuid: string) =>
  request('POST', '/sessions/start', { session_uuid: sessionUuid, platform: getPlatform(), app_version: APP_VERSION });

export const endSession = (sessionUuid: string) => request('POST', '/sessions/end', { session_uuid: sessionUuid });

export const getConfig = () => request<Partial<ServerConfig>>('GET', '/config');

export const updateConfig = (config: ServerConfig) => request('PUT', '/config', config);

export const createTicket = (title: string, message: string) =>
  request<{ id?: number | string }>('POST', '/support/tickets', { title, message });

export const listTickets = () => request<{ tickets?: TicketSummary[] }>('GET', '/support/tickets');

const ticketPath = (id: number | string) => `/support/tickets/${encodeURIComponent(String(id))}`;

export const getTicket = (id: number | string) => request<Ticket>('GET', ticketPath(id));

export const replyTicket = (id: number | string, message: string) =>
  request('POST', `${ticketPath(id)}/reply`, { message });

export const closeTicket = (id: number | string) => request('POST', `${ticketPath(id)}/close`, {});

export const getStats = (period: Period) =>
  request<Stats>('GET', `/usage/stats?period=${encodeURIComponent(period)}`);

export const getAccountSummary = () => request<AccountSummary>('GET', ACCOUNT_SUMMARY_PATH);

// The one call outside `request`: a multipart form with the single field "avatar". A 401 here
// is an ordinary reply.
export async function uploadAvatar(file: Blob, fileName?: string): Promise<Envelope<{ avatar?: string }>> {
  const form = new FormData();
  if (fileName === undefined) form.append('avatar', file);
  else form.append('avatar', file, fileName);
  const token = (await auth.getToken()) ?? '';
  const response = await fetch(`${API_BASE}/profile/avatar`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, Accept: 'application/json' },
    body: form,
  });
  const parsed: unknown = await response.json();
  return (parsed !== null && typeof parsed === 'object' ? parsed : { success: false }) as Envelope<{ avatar?: string }>;
}

export type { UsageRecord };
