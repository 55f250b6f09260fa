import { useMemo, useSyncExternalStore } from 'react';
import { leaveAllowed } from './leaveGuard';

// Navigation lives in the page's query string only: one page, no server routes. A move to another
// screen (push) adds a history entry, so Back and Forward (the mouse's side buttons, Alt+←/→) move
// between the app's screens; a correction of the current address (replace) does not. Every change
// re-renders the subscribers.

type Listener = () => void;

const listeners = new Set<Listener>();
let version = 0;

function notify(): void {
  version += 1;
  for (const listener of listeners) listener();
}

// The query shown, so that a Back refused by the leave guard can put it back.
let shown: string | null = null;

function onHistoryMove(): void {
  if (shown !== null && window.location.search !== shown && !leaveAllowed()) {
    window.history.pushState(null, '', window.location.pathname + shown);
    return;
  }
  shown = window.location.search;
  notify();
}

function subscribe(listener: Listener): () => void {
  listeners.add(listener);
  if (listeners.size === 1) {
    shown = window.location.search;
    window.addEventListener('popstate', onHistoryMove);
  }
  return () => {
    listeners.delete(listener);
    if (listeners.size === 0) window.removeEventListener('popstate', onHistoryMove);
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

function navigate(address: string, entry: 'push' | 'replace'): void {
  const query = queryPart(address);
  const next = query === '?' ? '' : query;
  if (next === window.location.search || !leaveAllowed()) return;
  if (entry === 'push') window.history.pushState(null, '', window.location.pathname + next);
  else window.history.replaceState(window.history.state, '', window.location.pathname + next);
  shown = next;
  notify();
}

export const QueryRouter = {
  push: (address: string) => navigate(address, 'push'),
  replace: (address: string) => navigate(address, 'replace'),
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
