import { useLayoutEffect, useState } from 'react';
import { elapsedMs, type Take } from './recorderMachine';

const TICK_MS = 1000;

/** The take's recorded time in milliseconds, pauses left out; re-renders its user once a second while it runs. */
export function useElapsed(take: Take | null): number {
  const [now, setNow] = useState(() => Date.now());
  const running = !!take && take.pausedAt === null;
  // Before paint: a clock resumed after a pause must not show a stale time for a frame.
  useLayoutEffect(() => {
    if (!running) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), TICK_MS);
    return () => clearInterval(timer);
  }, [running]);
  return take ? elapsedMs(take, now) : 0;
}
