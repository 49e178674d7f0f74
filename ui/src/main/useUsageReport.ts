// The usage report of each dictation: its stats with the transcript's text and the settings it
// ran with, logged only under a session and a sign-in.
import { useCallback, useRef } from 'react';

import type { Settings, TranscriptStats } from '../bridge';
import { auth, buildUsageRecord, logUsage } from '../account';

export interface UsageReport {
  // transcript-ready: the text the next report carries.
  transcript(text: string): void;
  // transcript-stats: logs the report, then calls `logged`.
  stats(stats: TranscriptStats): void;
}

export function useUsageReport(settings: () => Settings, logged: () => void): UsageReport {
  const lastTranscript = useRef('');

  const transcript = useCallback((text: string) => {
    lastTranscript.current = text;
  }, []);

  const stats = useCallback(
    (stats: TranscriptStats) => {
      const sessionUuid = auth.getSessionUuid();
      if (!sessionUuid) return;
      void auth.getToken().then((token) => {
        if (!token) return;
        void logUsage(buildUsageRecord(sessionUuid, stats, lastTranscript.current, settings()));
        logged();
      });
    },
    [settings, logged],
  );

  return { transcript, stats };
}
