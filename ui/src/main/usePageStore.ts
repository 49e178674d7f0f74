import { useCallback, useRef, useState } from 'react';

export type Changes<T> = Partial<T> | ((current: T) => Partial<T>);

// State whose newest value is readable at once: event handlers that run before the next render
// (two events in one task) still see what the one before them set.
export function usePageStore<T extends object>(initial: () => T): [T, (changes: Changes<T>) => void, () => T] {
  const [state, setState] = useState(initial);
  const latest = useRef(state);
  const update = useCallback((changes: Changes<T>) => {
    const patch = typeof changes === 'function' ? changes(latest.current) : changes;
    latest.current = { ...latest.current, ...patch };
    setState(latest.current);
  }, []);
  const read = useCallback(() => latest.current, []);
  return [state, update, read];
}
