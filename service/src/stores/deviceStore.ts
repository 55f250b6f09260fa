import type { Db } from '../db.js';
import { nowIso } from '../db.js';
import { randomId } from '../secrets.js';

// The computers an account signed in from.

export interface Device {
  id: string;
  platform: string;
  name: string;
  lastSeenAt: string;
}

export class DeviceStore {
  constructor(private readonly db: Db) {}

  /** A device seen again keeps its id and only gets a newer time. */
  register(userId: string, platform: string, name: string): void {
    this.db
      .prepare(
        `INSERT INTO devices (id, user_id, platform, name, last_seen_at) VALUES (?, ?, ?, ?, ?)
         ON CONFLICT (user_id, platform, name) DO UPDATE SET last_seen_at = excluded.last_seen_at`,
      )
      .run(randomId('dev'), userId, platform, name, nowIso());
  }

  list(userId: string): Device[] {
    return this.db
      .prepare('SELECT id, platform, name, last_seen_at AS lastSeenAt FROM devices WHERE user_id = ? ORDER BY last_seen_at DESC')
      .all(userId) as Device[];
  }

  /** False when the account has no such device. */
  remove(userId: string, id: string): boolean {
    return this.db.prepare('DELETE FROM devices WHERE id = ? AND user_id = ?').run(id, userId).changes > 0;
  }
}
