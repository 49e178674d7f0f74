import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FakeIpc, installFakeIpc } from '../testing/fakeIpc';
import { OverlayApp } from './OverlayApp';

let ipc: FakeIpc;

// Lets the subscriptions' replies arrive.
async function mount() {
  const view = render(<OverlayApp />);
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
  return view;
}

function send(event: string, payload: unknown) {
  act(() => ipc.emit(event, payload));
}

function pill(container: HTMLElement) {
  return container.querySelector<HTMLElement>('[data-pill]');
}

// The opacity of the first (or only) colour of the given rgb in a style value.
function alpha(style: string | undefined, rgb: string) {
  const match = style?.match(new RegExp(`rgba\\(${rgb}, ([0-9.]+)\\)`));
  return match ? Number(match[1]) : undefined;
}

function barHeights(container: HTMLElement) {
  return [...container.querySelectorAll<HTMLElement>('.level-bar')].map((bar) => parseFloat(bar.style.height));
}

beforeEach(() => {
  ipc = installFakeIpc();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete window.__VOXALUNE_IPC__;
});

describe('OverlayApp', () => {
  it('draws nothing when idle and never calls a command', async () => {
    const { container } = await mount();
    expect(container.innerHTML).toBe('');
    send('status-changed', 'recording');
    send('status-changed', 'idle');
    expect(container.innerHTML).toBe('');
    expect(ipc.calls.filter((c) => !c.cmd.startsWith('plugin:event|'))).toEqual([]);
  });

  it('shows the recording pill with smoothed bars, then the processing pill', async () => {
    const { container } = await mount();
    send('status-changed', 'recording');
    expect(pill(container)?.dataset.pill).toBe('recording');
    expect(container.textContent).toContain('Recording');
    // Silence: the tallest bar (weight 1, the third) at 22 % of its shape.
    expect(barHeights(container)[2]).toBeCloseTo(7.62, 5);
    expect(alpha(pill(container)?.style.border, '255, 107, 53')).toBe(0.2);

    send('audio-level', 1);
    expect(barHeights(container)[2]).toBeCloseTo(3 + 21 * 0.75, 5);
    send('audio-level', 1);
    expect(barHeights(container)[2]).toBeCloseTo(3 + 21 * 0.9375, 5);
    expect(alpha(pill(container)?.style.border, '255, 107, 53')).toBe(0.48);
    expect(alpha(pill(container)?.style.boxShadow, '255, 107, 53')).toBe(0.19);

    send('status-changed', 'processing');
    expect(pill(container)?.dataset.pill).toBe('processing');
    expect(container.textContent).toBe('Processing');
    expect(container.querySelectorAll('.pulse-dot')).toHaveLength(3);
    expect(alpha(pill(container)?.style.boxShadow, '255, 154, 60')).toBe(0.08);

    // The level went back to 0 with the status change.
    send('status-changed', 'recording');
    expect(barHeights(container)[2]).toBeCloseTo(7.62, 5);
  });

  it('counts the seconds of each recording from 0:00', async () => {
    vi.useFakeTimers();
    const { container } = await mount();
    const timer = () => container.querySelector('.rec-timer')?.textContent;
    send('status-changed', 'recording');
    expect(timer()).toBe('0:00');
    act(() => vi.advanceTimersByTime(9000));
    expect(timer()).toBe('0:09');
    act(() => vi.advanceTimersByTime(66000));
    expect(timer()).toBe('1:15');
    act(() => vi.advanceTimersByTime(200000));
    send('status-changed', 'processing');
    act(() => vi.advanceTimersByTime(5000));
    send('status-changed', 'idle');
    // The new recording is never drawn with the old time, not even for one frame.
    const changes = new MutationObserver(() => undefined);
    changes.observe(container, { subtree: true, characterData: true, characterDataOldValue: true });
    send('status-changed', 'recording');
    expect(changes.takeRecords().map((r) => r.oldValue)).toEqual([]);
    changes.disconnect();
    expect(timer()).toBe('0:00');
    act(() => vi.advanceTimersByTime(999));
    expect(timer()).toBe('0:00');
    act(() => vi.advanceTimersByTime(1));
    expect(timer()).toBe('0:01');
  });

  it('puts the agent pill before everything until the label is cleared', async () => {
    const { container } = await mount();
    send('status-changed', 'recording');
    send('agent-thinking', { label: 'Mail' });
    expect(pill(container)?.dataset.pill).toBe('agent');
    expect(container.textContent).toBe('★ Mail is thinking…');
    expect(alpha(pill(container)?.style.border, '124, 58, 237')).toBe(0.4);
    expect(alpha(pill(container)?.style.boxShadow, '124, 58, 237')).toBe(0.2);

    send('status-changed', 'idle');
    send('agent-thinking', { label: 'Agent' });
    expect(container.textContent).toBe('★ Agent is thinking…');

    send('agent-thinking', { label: null });
    expect(container.innerHTML).toBe('');
  });
});
