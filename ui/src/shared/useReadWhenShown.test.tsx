import { renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import { deferred } from '../testing/fakeIpc';
import { useReadWhenShown } from './useReadWhenShown';

// A read per key, each answered by hand.
function reads() {
  const asked = new Map<string, ReturnType<typeof deferred<string>>>();
  const read = vi.fn((key: string) => {
    const answer = deferred<string>();
    asked.set(key, answer);
    return answer.promise;
  });
  return { read, answer: (key: string) => asked.get(key)! };
}

async function settle() {
  await new Promise((resolve) => setTimeout(resolve, 0));
}

describe('useReadWhenShown', () => {
  it('reads once when shown and takes the answer while shown', async () => {
    const { read, answer } = reads();
    const take = vi.fn();
    const { result, rerender } = renderHook(() => useReadWhenShown(() => read('a'), take));
    rerender();
    expect(read).toHaveBeenCalledTimes(1);
    expect(result.current()).toBe(true);
    answer('a').resolve('first');
    await settle();
    expect(take).toHaveBeenCalledWith('first');
  });

  it.each([
    ['an answer', (d: ReturnType<typeof deferred<string>>) => d.resolve('late')],
    ['a failure', (d: ReturnType<typeof deferred<string>>) => d.reject(new Error('late'))],
  ])('drops %s that comes once it is gone', async (_name, settleRead) => {
    const { read, answer } = reads();
    const take = vi.fn();
    const failed = vi.fn();
    const { result, unmount } = renderHook(() => useReadWhenShown(() => read('a'), take, { failed }));
    const shown = result.current;
    unmount();
    expect(shown()).toBe(false);
    settleRead(answer('a'));
    await settle();
    expect(take).not.toHaveBeenCalled();
    expect(failed).not.toHaveBeenCalled();
  });

  it('hands a failure to `failed` while shown, and ignores it without one', async () => {
    const { read, answer } = reads();
    const failed = vi.fn();
    renderHook(() => useReadWhenShown(() => read('a'), vi.fn(), { failed }));
    renderHook(() => useReadWhenShown(() => read('b'), vi.fn()));
    const refusal = new Error('refused');
    answer('a').reject(refusal);
    answer('b').reject(refusal);
    await settle();
    expect(failed).toHaveBeenCalledWith(refusal);
  });

  it('reads again for a new key and drops the answer to the old one, with the latest take', async () => {
    const { read, answer } = reads();
    const takes: string[] = [];
    const { rerender } = renderHook(({ key }) => useReadWhenShown(() => read(key), (value) => takes.push(`${key}:${value}`), { key }), {
      initialProps: { key: 'week' },
    });
    rerender({ key: 'month' });
    expect(read.mock.calls).toEqual([['week'], ['month']]);
    answer('week').resolve('old');
    answer('month').resolve('new');
    await settle();
    expect(takes).toEqual(['month:new']);
  });
});
