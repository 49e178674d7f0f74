// The recording's seconds: from 0 each time a recording starts, one more every second while it
// lasts, into the page's live store.
import { useEffect } from 'react';

import type { LiveStore } from '../shared/liveStore';

export function useRecordingTimer(recording: boolean, live: LiveStore): void {
  useEffect(() => {
    if (!recording) return;
    live.set({ recordingSeconds: 0 });
    const timer = setInterval(() => live.set((values) => ({ recordingSeconds: values.recordingSeconds + 1 })), 1000);
    return () => clearInterval(timer);
  }, [recording, live]);
}
