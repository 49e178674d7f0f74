import { act, cleanup, render } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { deferred, FakeIpc, installFakeIpc } from '../testing/fakeIpc';
import { useBridgeEvent, type BridgeEvents } from '.';

function Listener({ event, onPayload }: { event: keyof BridgeEvents; onPayload: (payload: unknown) => void }) {
  useBridgeEvent(event, onPayload);
  return null;
}

// Lets pending promise callbacks (listen's reply, unlisten) run.
async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
}

let ipc: FakeIpc;
beforeEach(() => {
  ipc = installFakeIpc();
});
afterEach(() => {
  cleanup();
  delete window.__VOXALUNE_IPC__;
});

describe('useBridgeEvent', () => {
  it('holds one subscription per mount and passes only the payload', async () => {
    const seen: unknown[] = [];
    render(<Listener event="audio-level" onPayload={(p) => seen.push(p)} />);
    await settle();

    expect(ipc.callsOf('plugin:event|listen')).toHaveLength(1);
    expect(ipc.live('audio-level')).toHaveLength(1);
    act(() => ipc.emit('audio-level', 0.25));
    expect(seen).toEqual([0.25]);
  });

  it('ends up with one live subscription under StrictMode double effects', async () => {
    const seen: unknown[] = [];
    render(
      <StrictMode>
        <Listener event="status-changed" onPayload={(p) => seen.push(p)} />
      </StrictMode>,
    );
    await settle();
    expect(ipc.live('status-changed')).toHaveLength(1);
    act(() => ipc.emit('status-changed', 'idle'));
    expect(seen).toEqual(['idle']);
  });

  it('reaches the newest handler without subscribing again', async () => {
    const first: unknown[] = [];
    const second: unknown[] = [];
    const view = render(<Listener event="transcript-ready" onPayload={(p) => first.push(p)} />);
    await settle();
    view.rerender(<Listener event="transcript-ready" onPayload={(p) => second.push(p)} />);
    await settle();

    act(() => ipc.emit('transcript-ready', 'hello'));
    expect(first).toEqual([]);
    expect(second).toEqual(['hello']);
    expect(ipc.callsOf('plugin:event|listen')).toHaveLength(1);
    expect(ipc.callsOf('plugin:event|unlisten')).toHaveLength(0);
  });

  it('moves the subscription when the event name changes', async () => {
    const seen: unknown[] = [];
    const view = render(<Listener event="download-progress" onPayload={(p) => seen.push(p)} />);
    await settle();
    view.rerender(<Listener event="llm-download-progress" onPayload={(p) => seen.push(p)} />);
    await settle();

    expect(ipc.callsOf('plugin:event|unlisten').map((c) => c.args)).toStrictEqual([
      { event: 'download-progress', eventId: 100 },
    ]);
    expect(ipc.live().map((s) => s.event)).toEqual(['llm-download-progress']);
    act(() => {
      ipc.emit('download-progress', 10);
      ipc.emit('llm-download-progress', 20);
    });
    expect(seen).toEqual([20]);
  });

  it('unlistens on unmount', async () => {
    const view = render(<Listener event="agent-thinking" onPayload={() => undefined} />);
    await settle();
    view.unmount();
    await settle();
    expect(ipc.unregistered).toEqual([{ event: 'agent-thinking', eventId: 100 }]);
    expect(ipc.live()).toEqual([]);
  });

  it('still unlistens when unmounted before listen resolved, and delivers nothing after', async () => {
    const reply = deferred<number>();
    ipc.respond('plugin:event|listen', () => reply.promise);
    const seen: unknown[] = [];
    const view = render(<Listener event="deep-link-login" onPayload={(p) => seen.push(p)} />);
    await settle();
    view.unmount();
    await settle();
    expect(ipc.callsOf('plugin:event|unlisten')).toHaveLength(0);

    reply.resolve(7);
    await settle();
    expect(ipc.unregistered).toEqual([{ event: 'deep-link-login', eventId: 7 }]);
    expect(ipc.callsOf('plugin:event|unlisten').map((c) => c.args)).toStrictEqual([
      { event: 'deep-link-login', eventId: 7 },
    ]);
    expect(seen).toEqual([]);
  });

  it('stays silent when the subscription is refused', async () => {
    ipc.respond('plugin:event|listen', () => {
      throw 'refused';
    });
    const view = render(<Listener event="status-changed" onPayload={() => undefined} />);
    await settle();
    view.unmount();
    await settle();
    expect(ipc.callsOf('plugin:event|unlisten')).toHaveLength(0);
  });
});
