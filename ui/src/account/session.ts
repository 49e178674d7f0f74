// The sign-in's life in the main page: the check at start-up, the deep-link sign-in, the app
// session's start and end, and the sign-out.
import { bridge, type DeepLinkAuth } from '../bridge';
import { auth } from './auth';
import { endSession, getMe, logout, startSession } from './operations';
import type { UserRecord } from './types';

async function storeDeepLink(record: DeepLinkAuth): Promise<void> {
  await auth.save(record.token, record.user_id, record.name, record.email);
  await bridge.clearPendingDeepLink().catch(() => undefined);
}

// The user record behind the stored token, or null when there is none to have.
async function currentUser(): Promise<UserRecord | null> {
  const reply = await getMe();
  return reply.success && reply.data ? reply.data : null;
}

// At start-up: the stored token, else a deep link that arrived before the page; then /me.
// Any failure forgets the sign-in, so the next start asks again.
export async function checkSession(): Promise<UserRecord | null> {
  let token = await auth.getToken();
  if (!token) {
    const pending = await bridge.getPendingDeepLink().catch(() => null);
    if (pending) {
      await storeDeepLink(pending);
      token = pending.token;
    }
  }
  if (!token) return null;
  try {
    const user = await currentUser();
    if (user) return user;
  } catch {
    // forgotten below
  }
  await auth.clearAll();
  return null;
}

// A deep link while the page runs: the user record, or null when /me does not confirm it.
export async function deepLinkSignIn(record: DeepLinkAuth): Promise<UserRecord | null> {
  try {
    await storeDeepLink(record);
    return await currentUser();
  } catch {
    return null;
  }
}

export function startAppSession(): void {
  const id = crypto.randomUUID();
  auth.setSessionUuid(id);
  startSession(id).catch(() => undefined);
}

// The page is going away: the session's end is sent without waiting for it.
export function endAppSessionOnUnload(): void {
  const id = auth.getSessionUuid();
  if (!id) return;
  endSession(id).catch(() => undefined);
  auth.clearSessionUuid();
}

// The Account tab's "Sign Out": the page resets itself once this has finished.
export async function signOutAccount(): Promise<void> {
  const id = auth.getSessionUuid();
  if (id) {
    await endSession(id).catch(() => undefined);
    auth.clearSessionUuid();
  }
  await logout().catch(() => undefined);
  await auth.clearAll();
}
