import type { Level, LevelSource } from './captureEvents';

// Ten level readings a second per source must not re-render the dock: they go to a small feed that the
// meters subscribe to and draw from directly.

export type LevelListener = (level: Level | null) => void;

export interface LevelFeed {
  push(level: Level): void;
  /** Forgets the readings (the recording paused or ended): the meters fall to nothing. */
  clear(): void;
  latest(source: LevelSource): Level | null;
  subscribe(source: LevelSource, listener: LevelListener): () => void;
}

export function createLevelFeed(): LevelFeed {
  const latest: Record<LevelSource, Level | null> = { mic: null, system: null };
  const listeners: Record<LevelSource, Set<LevelListener>> = { mic: new Set(), system: new Set() };
  const tell = (source: LevelSource) => listeners[source].forEach((listener) => listener(latest[source]));
  return {
    push(level) {
      latest[level.source] = level;
      tell(level.source);
    },
    clear() {
      for (const source of ['mic', 'system'] as const) {
        latest[source] = null;
        tell(source);
      }
    },
    latest: (source) => latest[source],
    subscribe(source, listener) {
      listeners[source].add(listener);
      return () => listeners[source].delete(listener);
    },
  };
}

/** The quietest level a meter shows; anything below reads as silence. */
export const METER_FLOOR_DB = -60;

/** A dBFS figure as the filled part of a meter, 0 (floor or below) to 1 (full scale). */
export function meterFraction(db: number): number {
  if (!Number.isFinite(db)) return 0;
  return Math.min(1, Math.max(0, (db - METER_FLOOR_DB) / -METER_FLOOR_DB));
}
