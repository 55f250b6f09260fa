import type { Db } from '../db.js';
import { nowIso } from '../db.js';
import { randomId } from '../secrets.js';

// The account's inbox: what the service tells the user (a meeting is ready, a welcome).

export interface NewNotification {
  type: string;
  title: string;
  body?: string | null;
  meetingId?: string | null;
  read?: boolean;
  createdAt?: string;
}

export interface NotificationRow {
  id: string;
  type: string;
  title: string;
  body: string | null;
  meeting_id: string | null;
  read: number;
  created_at: string;
}

const LISTED = 50;

export class NotificationStore {
  constructor(private readonly db: Db) {}

  add(userId: string, n: NewNotification): string {
    const id = randomId('ntf');
    this.db
      .prepare('INSERT INTO notifications (id, user_id, type, title, body, meeting_id, read, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)')
      .run(id, userId, n.type, n.title, n.body ?? null, n.meetingId ?? null, n.read ? 1 : 0, n.createdAt ?? nowIso());
    return id;
  }

  /** The newest ones. */
  latest(userId: string): NotificationRow[] {
    return this.db
      .prepare('SELECT id, type, title, body, meeting_id, read, created_at FROM notifications WHERE user_id = ? ORDER BY created_at DESC LIMIT ?')
      .all(userId, LISTED) as NotificationRow[];
  }

  unreadCount(userId: string): number {
    return (this.db.prepare('SELECT COUNT(*) AS n FROM notifications WHERE user_id = ? AND read = 0').get(userId) as { n: number }).n;
  }

  markAllRead(userId: string): void {
    this.db.prepare('UPDATE notifications SET read = 1 WHERE user_id = ?').run(userId);
  }

  markRead(userId: string, ids: string[]): void {
    const mark = this.db.prepare('UPDATE notifications SET read = 1 WHERE user_id = ? AND id = ?');
    for (const id of ids) mark.run(userId, id);
  }
}
