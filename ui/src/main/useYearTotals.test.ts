import { renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { Totals } from '../account';
import { deferred } from '../testing/fakeIpc';
import { installFakeAccountWorld, ok, refused, type ServiceReply } from '../testing/fakeService';
import { createMainRuns } from './mainRuns';
import { useYearTotals } from './useYearTotals';

const year = (words: number): ServiceReply => ok({ totals: { words, processing_ms: 900, entries: 3 }, buckets: [], bucket_type: 'month' });

function totalsHook(reply: ServiceReply | (() => Promise<ServiceReply>)) {
  const { service } = installFakeAccountWorld({ 'vl:token': 'tok-1' });
  service.on('GET /usage/stats', typeof reply === 'function' ? reply : () => reply);
  let shown: Totals | null = null;
  const setTotals = vi.fn((totals: Totals) => {
    shown = totals;
  });
  const runs = createMainRuns();
  runs.begin();
  const { result } = renderHook(() => useYearTotals(runs, () => shown, setTotals));
  const reads = () => service.requestsOf('GET /usage/stats').length;
  // The hook keeps nothing in React state: its refresh needs no act.
  const refresh = () => result.current.refresh();
  return { service, runs, setTotals, reads, refresh, stale: () => result.current.stale() };
}

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("the year's totals", () => {
  it('reads the year, then again only once five minutes have passed or after a report', async () => {
    const { service, setTotals, reads, refresh, stale } = totalsHook(year(120));
    await refresh();
    expect(service.requestsOf('GET /usage/stats')[0].query.get('period')).toBe('year');
    expect(setTotals).toHaveBeenLastCalledWith({ words: 120, processing_ms: 900, entries: 3 });
    await refresh();
    expect(reads()).toBe(1);

    stale();
    await refresh();
    expect(reads()).toBe(2);

    const now = Date.now();
    vi.spyOn(Date, 'now').mockReturnValue(now + 299_000);
    await refresh();
    expect(reads()).toBe(2);
    vi.spyOn(Date, 'now').mockReturnValue(now + 301_000);
    await refresh();
    expect(reads()).toBe(3);
  });

  it('asks once while a read is under way', async () => {
    const answer = deferred<ServiceReply>();
    const { reads, refresh, setTotals } = totalsHook(() => answer.promise);
    const first = refresh();
    await vi.waitFor(() => expect(reads()).toBe(1));
    await refresh();
    expect(reads()).toBe(1);
    answer.resolve(year(7));
    await first;
    expect(setTotals).toHaveBeenCalledTimes(1);
  });

  it('drops an answer that comes after a new run, and reads again at the next refresh', async () => {
    const answer = deferred<ServiceReply>();
    const { runs, reads, refresh, setTotals } = totalsHook(() => answer.promise);
    const first = refresh();
    await vi.waitFor(() => expect(reads()).toBe(1));
    runs.begin();
    answer.resolve(year(7));
    await first;
    expect(setTotals).not.toHaveBeenCalled();
    await refresh();
    expect(reads()).toBe(2);
    expect(setTotals).toHaveBeenCalledTimes(1);
  });

  it.each<[string, ServiceReply | (() => Promise<ServiceReply>)]>([
    ['a refusal', refused('Server error')],
    ['a reply without totals', ok({ buckets: [] })],
    ['no connection', () => Promise.reject(new TypeError('Failed to fetch'))],
  ])('keeps what it had after %s, and reads again at the next refresh', async (_name, reply) => {
    const { reads, refresh, setTotals } = totalsHook(reply);
    await refresh();
    expect(setTotals).not.toHaveBeenCalled();
    await refresh();
    expect(reads()).toBe(2);
  });
});
