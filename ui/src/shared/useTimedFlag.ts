import { useCallback, useEffect, useRef, useState } from 'react';

// How long "Copied!" and "✓ Saved!" stay after a copy or a save.
export const CONFIRMATION_MS = 1800;

// A flag that turns itself off after `ms` (the "Copied!" and "Saved!" confirmations). Raising it
// again restarts the time.
export function useTimedFlag(ms: number): [boolean, () => void] {
  const [on, setOn] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const raise = useCallback(() => {
    clearTimeout(timer.current);
    setOn(true);
    timer.current = setTimeout(() => setOn(false), ms);
  }, [ms]);
  useEffect(() => () => clearTimeout(timer.current), []);
  return [on, raise];
}
