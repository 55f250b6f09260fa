import type { App } from '../app.js';
import { nowIso } from '../db.js';
import { Router, readJson, sendJson } from '../http.js';
import { randomId } from '../secrets.js';

export interface NewNotification {
  type: string;
  title: string;
  body?: string | null;
  meetingId?: string | null;
  read?: boolean;
  createdAt?: string;
}

export function addNotification(app: App, userId: string, n: NewNotification): string {
  const id = randomId('ntf');
  app.db
    .prepare(
      'INSERT INTO notifications (id, user_id, type, title, body, meeting_id, read, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
    )
    .run(id, userId, n.type, n.title, n.body ?? null, n.meetingId ?? null, n.read ? 1 : 0, n.createdAt ?? nowIso());
  return id;
}

function unreadCount(app: App, userId: string): number {
  const row = app.db.prepare('SELECT COUNT(*) AS n FROM notifications WHERE user_id = ? AND read = 0').get(userId) as {
    n: number;
  };
  return row.n;
}

interface StoredActionItem {
  id?: unknown;
  task?: unknown;
  owner?: unknown;
  completed?: unknown;
}

export function addInboxRoutes(router: Router, app: App): void {
  router.add('GET', '/api/notifications', ({ res, userId }) => {
    const rows = app.db
      .prepare(
        `SELECT id, type, title, body, meeting_id, read, created_at FROM notifications
         WHERE user_id = ? ORDER BY created_at DESC LIMIT 50`,
      )
      .all(userId) as Array<{
      id: string;
      type: string;
      title: string;
      body: string | null;
      meeting_id: string | null;
      read: number;
      created_at: string;
    }>;
    const items = rows.map((r) => ({
      id: r.id,
      type: r.type,
      title: r.title,
      body: r.body ?? undefined,
      meetingId: r.meeting_id ?? undefined,
      read: r.read === 1,
      createdAt: r.created_at,
    }));
    sendJson(res, 200, { items, unreadCount: unreadCount(app, userId) });
  });

  router.add('POST', '/api/notifications/read', async ({ req, res, userId }) => {
    const body = await readJson(req);
    if (body.all === true) {
      app.db.prepare('UPDATE notifications SET read = 1 WHERE user_id = ?').run(userId);
    } else if (Array.isArray(body.ids)) {
      const mark = app.db.prepare('UPDATE notifications SET read = 1 WHERE user_id = ? AND id = ?');
      for (const id of body.ids) if (typeof id === 'string') mark.run(userId, id);
    }
    sendJson(res, 200, { unreadCount: unreadCount(app, userId) });
  });

  // Action items live inside each meeting's summary; this gathers them across the user's meetings.
  router.add('GET', '/api/action-items', ({ res, url, userId }) => {
    const completedFilter = url.searchParams.get('completed');
    const meetings = app.db
      .prepare('SELECT id, title, created_at, summary FROM meetings WHERE user_id = ? AND summary IS NOT NULL ORDER BY created_at DESC')
      .all(userId) as Array<{ id: string; title: string | null; created_at: string; summary: string }>;
    const items = [];
    for (const m of meetings) {
      let list: StoredActionItem[] = [];
      try {
        const summary = JSON.parse(m.summary) as { actionItems?: unknown };
        if (Array.isArray(summary.actionItems)) list = summary.actionItems as StoredActionItem[];
      } catch {
        continue;
      }
      for (const item of list) {
        if (typeof item.task !== 'string') continue;
        const completed = item.completed === true;
        if (completedFilter === 'true' && !completed) continue;
        if (completedFilter === 'false' && completed) continue;
        items.push({
          ...(typeof item.id === 'string' ? { id: item.id } : {}),
          task: item.task,
          owner: typeof item.owner === 'string' ? item.owner : null,
          completed,
          meetingId: m.id,
          meetingTitle: m.title ?? 'Untitled meeting',
          meetingDate: m.created_at,
        });
      }
    }
    sendJson(res, 200, { items });
  });
}
