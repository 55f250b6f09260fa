import { useSyncExternalStore } from 'react';

// Whether the service answered the last request sent to it. Every service request reports here (see
// serviceClient); the shell shows the offline notice from it and the recorder uploads what it kept
// once the service is back.

type Listener = (reachable: boolean) => void;

let reachable = true;
const listeners = new Set<Listener>();

export function serviceReachable(): boolean {
  return reachable;
}

/** Called with every service request's outcome: true for any answer, false when none came. */
export function reportServiceReachable(answered: boolean): void {
  if (answered === reachable) return;
  reachable = answered;
  for (const listener of [...listeners]) listener(reachable);
}

/** Calls `listener` on every change; returns the unsubscribe. */
export function onServiceReachable(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function useServiceReachable(): boolean {
  return useSyncExternalStore(onServiceReachable, serviceReachable, () => true);
}

/** For tests: a new page starts with the service taken as reachable. */
export function resetConnectivityForTests(): void {
  reachable = true;
  listeners.clear();
}
