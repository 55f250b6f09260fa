import { useCallback, useEffect, useState } from 'react';
import { useLatestRequest } from './latest';

/**
 * A list of things the service keeps for the user (chats, reports): loaded when the screen shows,
 * reloaded on demand (the newest load wins), with local edits for an entry just saved or deleted.
 * A failed load leaves the list as it was; `loading` ends either way.
 */
export function useSavedList<T extends { id: string }>(load: (signal: AbortSignal) => Promise<T[]>) {
  const [items, setItems] = useState<T[]>([]);
  const [loading, setLoading] = useState(true);
  const latest = useLatestRequest();

  const reload = useCallback(() => {
    void latest.run(load, { done: setItems, failed: () => undefined, settled: () => setLoading(false) });
  }, [latest, load]);

  useEffect(() => {
    reload();
  }, [reload]);

  /** Puts an entry at the top, replacing an older copy of it. */
  const putFirst = useCallback((entry: T) => setItems((list) => [entry, ...list.filter((e) => e.id !== entry.id)]), []);
  const remove = useCallback((id: string) => setItems((list) => list.filter((e) => e.id !== id)), []);

  return { items, loading, reload, putFirst, remove };
}
