import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';

import { createLiveStore } from '../shared/liveStore';
import { useRecordingTimer } from './useRecordingTimer';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

it('counts from 0 every second while recording, stops after it, and starts again from 0', () => {
  const live = createLiveStore({ recordingSeconds: 42 });
  const seconds = () => live.get().recordingSeconds;
  const { rerender, unmount } = renderHook(({ recording }) => useRecordingTimer(recording, live), { initialProps: { recording: false } });
  act(() => vi.advanceTimersByTime(3000));
  expect(seconds()).toBe(42);

  rerender({ recording: true });
  expect(seconds()).toBe(0);
  act(() => vi.advanceTimersByTime(999));
  expect(seconds()).toBe(0);
  act(() => vi.advanceTimersByTime(1));
  expect(seconds()).toBe(1);
  act(() => vi.advanceTimersByTime(64_000));
  expect(seconds()).toBe(65);

  rerender({ recording: false });
  act(() => vi.advanceTimersByTime(5000));
  expect(seconds()).toBe(65);

  rerender({ recording: true });
  expect(seconds()).toBe(0);
  act(() => vi.advanceTimersByTime(2000));
  expect(seconds()).toBe(2);

  unmount();
  act(() => vi.advanceTimersByTime(5000));
  expect(seconds()).toBe(2);
});
