// A stand-in for the shell's IPC object in page tests: records every call, answers the
// event service like the native side does, and lets a test reply to commands by hand.
import type { IpcObject } from '../bridge/ipc';

export interface InvokeCall {
  cmd: string;
  args: Record<string, unknown>;
}

type Responder = (args: Record<string, unknown>) => unknown | Promise<unknown>;

interface Subscription {
  event: string;
  eventId: number;
  handler: number;
}

export class FakeIpc implements IpcObject {
  readonly calls: InvokeCall[] = [];
  // Every call in order, including transformCallback and unregisterListener, for order checks.
  readonly log: string[] = [];
  readonly unregistered: { event: string; eventId: number }[] = [];

  private readonly responders = new Map<string, Responder>();
  private readonly callbacks = new Map<number, (arg: unknown) => void>();
  private readonly pageDropped = new Set<number>();
  private subscriptions: Subscription[] = [];
  private nextCallback = 1;
  private nextEventId = 100;

  constructor() {
    this.respond('plugin:event|listen', (args) => {
      const eventId = this.nextEventId++;
      this.subscriptions.push({ event: String(args.event), eventId, handler: Number(args.handler) });
      return eventId;
    });
    this.respond('plugin:event|unlisten', (args) => {
      this.subscriptions = this.subscriptions.filter((s) => s.eventId !== args.eventId);
      return null;
    });
  }

  // What a command answers: a value, a promise, or a throw (a rejection with that value).
  respond(cmd: string, responder: Responder): void {
    this.responders.set(cmd, responder);
  }

  invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.calls.push({ cmd, args });
    this.log.push(`invoke ${cmd}`);
    const responder = this.responders.get(cmd);
    if (!responder) return Promise.resolve(null);
    try {
      return Promise.resolve(responder(args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  transformCallback(callback: (arg: unknown) => void, once = false): number {
    const id = this.nextCallback++;
    this.log.push(`transformCallback once=${once}`);
    this.callbacks.set(id, callback);
    return id;
  }

  unregisterListener(event: string, eventId: number): void {
    this.log.push(`unregisterListener ${event} ${eventId}`);
    this.unregistered.push({ event, eventId });
    this.pageDropped.add(eventId);
  }

  // The native side sending an event: one runCallback per live subscription of that name.
  emit(event: string, payload: unknown): void {
    for (const s of this.subscriptions.filter((sub) => sub.event === event)) {
      if (this.pageDropped.has(s.eventId)) continue;
      this.callbacks.get(s.handler)?.({ event, id: s.eventId, payload });
    }
  }

  // Subscriptions the native side currently holds.
  live(event?: string): Subscription[] {
    return this.subscriptions.filter((s) => event === undefined || s.event === event);
  }

  callsOf(cmd: string): InvokeCall[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }
}

export function installFakeIpc(): FakeIpc {
  const fake = new FakeIpc();
  window.__VOXALUNE_IPC__ = fake;
  return fake;
}

// A promise with its resolve and reject at hand.
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
