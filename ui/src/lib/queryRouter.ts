import { useMemo, useSyncExternalStore } from 'react';
import { leaveAllowed } from './leaveGuard';

// Navigation lives in the page's query string only: one page, no server routes and no history
// entries. Every change replaces the address and re-renders the subscribers.

type Listener = () => void;

const listeners = new Set<Listener>();
let version = 0;

function notify(): void {
  version += 1;
  for (const listener of listeners) listener();
}

function subscribe(listener: Listener): () => void {
  listeners.add(listener);
  if (listeners.size === 1) window.addEventListener('popstate', notify);
  return () => {
    listeners.delete(listener);
    if (listeners.size === 0) window.removeEventListener('popstate', notify);
  };
}

function snapshot(): string {
  return `${version}|${window.location.search}`;
}

/** The part of an address from "?" on, always beginning with "?". */
export function queryPart(address: string): string {
  const at = address.indexOf('?');
  const query = at >= 0 ? address.slice(at) : '';
  return query.startsWith('?') ? query : `?${query}`;
}

function navigate(address: string): void {
  const query = queryPart(address);
  const next = query === '?' ? '' : query;
  if (next === window.location.search || !leaveAllowed()) return;
  window.history.replaceState(window.history.state, '', window.location.pathname + next);
  notify();
}

export const QueryRouter = {
  push: navigate,
  replace: navigate,
  refresh: notify,
  back: () => window.history.back(),
  forward: () => window.history.forward(),
  prefetch: (_address: string) => undefined,
  subscribe,
};

/** The current query's parameters; re-renders on every navigation. */
export function useQueryParams(): URLSearchParams {
  const snap = useSyncExternalStore(subscribe, snapshot, () => '0|');
  return useMemo(() => new URLSearchParams(snap.slice(snap.indexOf('|') + 1)), [snap]);
}
