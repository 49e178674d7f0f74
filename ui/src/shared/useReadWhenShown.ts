// A read made when a component is shown (and again each time `key` changes): its answer, or its
// failure, is taken only while the component is still shown and the key unchanged; an answer
// that comes after is dropped. Answers a check of whether the component is still shown, for the
// component's later reads.
import { useCallback, useEffect, useLayoutEffect, useRef } from 'react';

export interface ReadOptions {
  // A failed read, taken under the same condition; without it a failure is ignored.
  failed?(error: unknown): void;
  // A new value reads again; the answer to the read before is then dropped.
  key?: unknown;
}

export function useReadWhenShown<T>(read: () => Promise<T>, take: (value: T) => void, { failed, key }: ReadOptions = {}): () => boolean {
  // The callbacks of the latest render, so that an answer goes to the component as it is now.
  const latest = useRef({ read, take, failed });
  useLayoutEffect(() => {
    latest.current = { read, take, failed };
  });

  const shown = useRef(false);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  useEffect(() => {
    let current = true;
    latest.current.read().then(
      (value) => {
        if (current) latest.current.take(value);
      },
      (error: unknown) => {
        if (current) latest.current.failed?.(error);
      },
    );
    return () => {
      current = false;
    };
  }, [key]);

  return useCallback(() => shown.current, []);
}
