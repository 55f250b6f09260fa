import { useState } from 'react';
import { useLatestRequest } from './latest';
import { useSavedList } from './useSavedList';

export interface SavedHistoryOptions<T extends { id: string }, Item> {
  list: (signal: AbortSignal) => Promise<T[]>;
  /** One saved entry's content; null when the reply holds none. */
  load: (id: string, signal: AbortSignal) => Promise<Item | null>;
  discard: (id: string) => Promise<unknown>;
  /** Clears what the screen shows for the open entry; called whenever the user moves away from it. */
  onLeave: () => void;
  /** After `onLeave`, when the user starts afresh (also when the open entry is removed). */
  onNew?: () => void;
  onOpened: (item: Item) => void;
  onOpenFailed: () => void;
}

/**
 * A history column beside a screen (saved chats, saved reports): the list, which entry is open, opening
 * one (only the last one asked for lands), starting afresh, removing an entry at once while the service
 * forgets it in the background, and whether the column's drawer is open on a narrow window.
 */
export function useSavedHistory<T extends { id: string }, Item>(options: SavedHistoryOptions<T, Item>) {
  const saved = useSavedList(options.list);
  const [activeId, setActiveId] = useState<string | null>(null);
  const [opening, setOpening] = useState(false);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const request = useLatestRequest();

  const leave = () => {
    request.cancel();
    setOpening(false);
    options.onLeave();
  };

  const startNew = () => {
    leave();
    setActiveId(null);
    options.onNew?.();
  };

  const open = (id: string) => {
    if (id === activeId) return;
    leave();
    setActiveId(id);
    setOpening(true);
    void request.run((signal) => options.load(id, signal), {
      done: (item) => (item ? options.onOpened(item) : options.onOpenFailed()),
      failed: options.onOpenFailed,
      settled: () => setOpening(false),
    });
  };

  const remove = (id: string) => {
    saved.remove(id);
    if (id === activeId) startNew();
    options.discard(id).catch(() => undefined);
  };

  /** What the history column takes besides its items and texts. */
  const sidebar = {
    activeId,
    loading: saved.loading,
    onSelect: open,
    onNew: startNew,
    onDelete: remove,
    drawerOpen,
    onDrawerChange: setDrawerOpen,
  };

  return { saved, activeId, setActiveId, opening, startNew, sidebar };
}
