// The microphone level and the recording's seconds change many times a second: each change
// re-renders what draws it, and nothing else of the page.
import { act, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';

import { PAGE_DEFAULT_SETTINGS } from '../shared/pageRules';
import { installFakeAccountWorld } from '../testing/fakeService';
import type { FakeIpc } from '../testing/fakeIpc';
import { App } from './App';

const renders = vi.hoisted(() => ({ pill: 0, tabs: 0 }));

vi.mock('../shared/StatusPill', async (original) => {
  const actual = await original<typeof import('../shared/StatusPill')>();
  return {
    ...actual,
    StatusPill: () => {
      renders.pill++;
      return actual.StatusPill();
    },
  };
});
vi.mock('./TabBar', async (original) => {
  const actual = await original<typeof import('./TabBar')>();
  return {
    ...actual,
    TabBar: () => {
      renders.tabs++;
      return actual.TabBar();
    },
  };
});

let ipc: FakeIpc;

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete window.__VOXALUNE_IPC__;
});

it('a level event or a new second re-renders the record button and the timer, not the header or the tab bar', async () => {
  const world = installFakeAccountWorld({ 'vl:token': 'tok-1' });
  ipc = world.ipc;
  ipc.respond('get_settings', () => PAGE_DEFAULT_SETTINGS);
  ipc.respond('get_history', () => []);
  ipc.respond('is_model_loaded', () => true);
  world.service.on('GET /me', { success: true, data: { name: 'Rona Kells', email: 'rona@example.com' } });
  world.service.on('GET /usage/stats', { success: true, data: { totals: { words: 0, processing_ms: 0, entries: 0 } } });
  render(<App narrow />);
  await vi.waitFor(() => expect(screen.getByRole('status')).toHaveTextContent('Ready'));
  await vi.waitFor(() => expect(world.service.requestsOf('GET /usage/stats')).toHaveLength(1));
  await act(async () => undefined);

  vi.useFakeTimers();
  act(() => ipc.emit('status-changed', 'recording'));
  expect(screen.getByRole('status')).toHaveTextContent('Recording');
  const before = { ...renders };

  const meter = () => screen.getByRole('meter', { name: 'Microphone level' });
  for (const value of [0.2, 0.9, 0.4, 1.0]) act(() => ipc.emit('audio-level', value));
  expect(Number(meter().getAttribute('aria-valuenow'))).toBeGreaterThan(0);
  act(() => vi.advanceTimersByTime(3000));
  expect(screen.getByText('0:03')).toBeInTheDocument();
  expect(renders).toEqual(before);

  // The status is page state: its change still reaches the header.
  act(() => ipc.emit('status-changed', 'processing'));
  expect(renders.pill).toBeGreaterThan(before.pill);
});
