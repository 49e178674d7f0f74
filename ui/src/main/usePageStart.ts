// The page's start: the update notice and the model addresses at once, then the session check
// (the main view for a kept sign-in, else the sign-in screen); and the session's end when the
// page goes away.
import { useEffect, useRef } from 'react';

import { checkVersion, getModelUrls, type UserRecord } from '../account';
import { checkSession, endAppSessionOnUnload } from '../account/session';
import type { PageState } from '../shared/PageContext';

export function usePageStart(
  update: (changes: Partial<Pick<PageState, 'updateInfo' | 'modelUrls' | 'view'>>) => void,
  signedIn: (user: UserRecord) => void,
): void {
  // Once per page, also when the effect runs twice in development.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    checkVersion()
      .then((reply) => {
        if (reply.success && reply.data && reply.data.update_type !== 'none') update({ updateInfo: reply.data });
      })
      .catch(() => undefined);
    getModelUrls()
      .then((reply) => {
        if (reply.success && reply.data) update({ modelUrls: reply.data });
      })
      .catch(() => undefined);
    void checkSession().then((user) => (user ? signedIn(user) : update({ view: 'login' })));
  }, [update, signedIn]);

  useEffect(() => {
    window.addEventListener('pagehide', endAppSessionOnUnload);
    window.addEventListener('beforeunload', endAppSessionOnUnload);
    return () => {
      window.removeEventListener('pagehide', endAppSessionOnUnload);
      window.removeEventListener('beforeunload', endAppSessionOnUnload);
    };
  }, []);
}
