// The sign-in record kept across restarts: the token in the desktop's secret store, the user's
// id, name and e-mail, the app session and the unsent usage records in page storage.
import { deleteSecret, readSecret, writeSecret } from './secrets';

export const KEYS = {
  userId: 'vl:user_id',
  userName: 'vl:user_name',
  userEmail: 'vl:user_email',
  sessionUuid: 'vl:session_uuid',
  usageQueue: 'vl:usage_queue',
} as const;

// The token as last read or written; undefined until the store has been asked once.
let token: string | null | undefined;
// Why the secret store could not keep the last token saved (the sign-in then lasts only until
// the page is loaded again), or null.
let notKept: string | null = null;

export const auth = {
  async getToken(): Promise<string | null> {
    if (token === undefined) token = await readSecret('vl:token');
    return token;
  },
  getSessionUuid(): string | null {
    return localStorage.getItem(KEYS.sessionUuid);
  },
  setSessionUuid(id: string): void {
    localStorage.setItem(KEYS.sessionUuid, id);
  },
  clearSessionUuid(): void {
    localStorage.removeItem(KEYS.sessionUuid);
  },
  // All four at once. The token is held in memory at once, so calls made while the store is
  // still writing already carry it.
  async save(newToken: string, userId: number, name: string, email: string): Promise<void> {
    token = newToken;
    localStorage.setItem(KEYS.userId, String(userId));
    localStorage.setItem(KEYS.userName, name);
    localStorage.setItem(KEYS.userEmail, email);
    try {
      await writeSecret('vl:token', newToken);
      notKept = null;
    } catch (error) {
      notKept = error instanceof Error ? error.message : String(error);
    }
  },
  // The secret store's refusal of the token last saved, or null when it keeps it.
  tokenNotKept(): string | null {
    return notKept;
  },
  // Forgets the sign-in: the token and every page-storage key of the record, the queue included.
  async clearAll(): Promise<void> {
    token = null;
    notKept = null;
    for (const key of Object.values(KEYS)) localStorage.removeItem(key);
    await deleteSecret('vl:token').catch(() => undefined);
  },
};

// For tests: forget what was read from the store, as a new page load does.
export function resetAuthCache(): void {
  token = undefined;
  notKept = null;
}
