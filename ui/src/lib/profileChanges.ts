// Saved preferences change what the shell shows (the sidebar's name and initial). The settings screen
// announces them here; the shell listens, so neither reaches into the other.

export type SavedPreferences = Record<string, unknown>;
type Listener = (preferences: SavedPreferences) => void;

const listeners = new Set<Listener>();

export function announcePreferences(preferences: SavedPreferences): void {
  for (const listener of listeners) listener(preferences);
}

/** Calls `listener` with every saved change; returns the unsubscribe. */
export function onPreferencesSaved(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
