// The year's totals behind the Record tab's chip: read at the start of the main view and on each
// choice of the Record tab, at most every five minutes, and again after a usage report.
import { useCallback, useRef } from 'react';

import { getStats, type Totals } from '../account';
import { totalsStale } from '../shared/pageRules';
import type { MainRuns } from './mainRuns';

export interface YearTotals {
  // Reads the totals unless they are fresh or a read of this run is under way.
  refresh(): Promise<void>;
  // The next refresh reads again (after a usage report, and after a sign-out).
  stale(): void;
}

export function useYearTotals(runs: MainRuns, totals: () => Totals | null, setTotals: (totals: Totals) => void): YearTotals {
  const fetchedAt = useRef(0);
  // The run under which the totals are being read, or null when no read is under way.
  const reading = useRef<number | null>(null);

  const refresh = useCallback(async () => {
    const asked = runs.current();
    if (reading.current === asked || !totalsStale(totals() !== null, fetchedAt.current, Date.now())) return;
    reading.current = asked;
    try {
      const reply = await getStats('year');
      if (asked === runs.current() && reply.success && reply.data?.totals) {
        const { words, processing_ms, entries } = reply.data.totals;
        setTotals({ words, processing_ms, entries });
        fetchedAt.current = Date.now();
      }
    } catch {
      // the chip waits for the next refresh
    } finally {
      if (reading.current === asked) reading.current = null;
    }
  }, [runs, totals, setTotals]);

  const stale = useCallback(() => {
    fetchedAt.current = 0;
  }, []);

  return { refresh, stale };
}
