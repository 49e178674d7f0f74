// The values that change many times a second (the microphone level, the recording's seconds),
// kept outside the page state: a change re-renders only the components that draw it.
import { useSyncExternalStore } from 'react';

export interface LiveValues {
  level: number;
  recordingSeconds: number;
}

export type LiveChanges = Partial<LiveValues> | ((current: LiveValues) => Partial<LiveValues>);

export interface LiveStore {
  get(): LiveValues;
  set(changes: LiveChanges): void;
  subscribe(listener: () => void): () => void;
}

export function createLiveStore(initial: Partial<LiveValues> = {}): LiveStore {
  let values: LiveValues = { level: 0, recordingSeconds: 0, ...initial };
  const listeners = new Set<() => void>();
  return {
    get: () => values,
    set(changes) {
      const patch = typeof changes === 'function' ? changes(values) : changes;
      const next = { ...values, ...patch };
      if (next.level === values.level && next.recordingSeconds === values.recordingSeconds) return;
      values = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

// One value of the store; the component renders again only when that value changes.
export function useLiveValue<K extends keyof LiveValues>(store: LiveStore, key: K): LiveValues[K] {
  return useSyncExternalStore(store.subscribe, () => store.get()[key]);
}
