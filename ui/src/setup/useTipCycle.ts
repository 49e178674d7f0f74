// The setup screen's tip card: every 3500 ms it fades out, and 350 ms later the next tip (after
// the last, the first) fades in. Runs while the screen is shown.
import { useEffect, useState } from 'react';

export const TIP_INTERVAL_MS = 3500;
export const TIP_FADE_MS = 350;

export function useTipCycle(count: number): { index: number; fading: boolean } {
  const [index, setIndex] = useState(0);
  const [fading, setFading] = useState(false);
  useEffect(() => {
    let fade: ReturnType<typeof setTimeout> | undefined;
    const cycle = setInterval(() => {
      setFading(true);
      fade = setTimeout(() => {
        setIndex((current) => (current + 1) % count);
        setFading(false);
      }, TIP_FADE_MS);
    }, TIP_INTERVAL_MS);
    return () => {
      clearInterval(cycle);
      clearTimeout(fade);
    };
  }, [count]);
  return { index, fading };
}
