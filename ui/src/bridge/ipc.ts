// The page's side of the page-native channel: commands by name, event subscriptions.
// The shell places window.__VOXALUNE_IPC__ in every page of ours before any script runs.

export interface IpcObject {
  invoke(cmd: string, args?: Record<string, unknown>, options?: unknown): Promise<unknown>;
  transformCallback(callback: (arg: unknown) => void, once?: boolean): number;
  unregisterListener(event: string, eventId: number): void;
}

declare global {
  interface Window {
    __VOXALUNE_IPC__?: IpcObject;
  }
}

// What a subscribed handler receives for each event.
export interface BridgeEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => Promise<void>;

const kMissingIpc = 'The native bridge is not available in this page';

function ipc(): IpcObject | undefined {
  return typeof window === 'undefined' ? undefined : window.__VOXALUNE_IPC__;
}

// Runs a command; resolves with its reply, rejects with the native error text.
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const channel = ipc();
  if (!channel) return Promise.reject(kMissingIpc);
  return channel.invoke(cmd, args) as Promise<T>;
}

// Subscribes handler to a native event; resolves with the function that ends the subscription.
export async function listen<T = unknown>(event: string, handler: (event: BridgeEvent<T>) => void): Promise<UnlistenFn> {
  const channel = ipc();
  if (!channel) throw kMissingIpc;
  const handlerId = channel.transformCallback(handler as (arg: unknown) => void, false);
  const eventId = await invoke<number>('plugin:event|listen', {
    event,
    target: { kind: 'Any' },
    handler: handlerId,
  });
  let done = false;
  return async () => {
    if (done) return;
    done = true;
    // Stop dispatching in the page first, so nothing arrives while the native side forgets it.
    channel.unregisterListener(event, eventId);
    await invoke<null>('plugin:event|unlisten', { event, eventId });
  };
}

// Opens a web or mail link with the desktop's default application. Failures are ignored.
export function openUrl(url: string): Promise<void> {
  return invoke<null>('plugin:opener|open_url', { url }).then(
    () => undefined,
    () => undefined,
  );
}
