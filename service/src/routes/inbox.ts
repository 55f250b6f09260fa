import type { BoardItem, NotificationList } from '@lumra/contracts';
import type { App } from '../app.js';
import { Router, readJson, sendJson } from '../http.js';
import { parseStored } from '../meetingModel.js';

interface StoredActionItem {
  id?: unknown;
  task?: unknown;
  owner?: unknown;
  completed?: unknown;
}

export function addInboxRoutes(router: Router, app: App): void {
  router.add('GET', '/api/notifications', ({ res, userId }) => {
    const items = app.notifications.latest(userId).map((r) => ({
      id: r.id,
      type: r.type,
      title: r.title,
      body: r.body ?? undefined,
      meetingId: r.meeting_id ?? undefined,
      read: r.read === 1,
      createdAt: r.created_at,
    }));
    sendJson(res, 200, { items, unreadCount: app.notifications.unreadCount(userId) } satisfies NotificationList);
  });

  router.add('POST', '/api/notifications/read', async ({ req, res, userId }) => {
    const body = await readJson(req);
    if (body.all === true) app.notifications.markAllRead(userId);
    else if (Array.isArray(body.ids)) app.notifications.markRead(userId, body.ids.filter((id): id is string => typeof id === 'string'));
    sendJson(res, 200, { unreadCount: app.notifications.unreadCount(userId) });
  });

  // Action items live inside each meeting's summary; this gathers them across the user's meetings.
  router.add('GET', '/api/action-items', ({ res, url, userId }) => {
    const completedFilter = url.searchParams.get('completed');
    const items: BoardItem[] = [];
    for (const m of app.meetings.withSummaries(userId)) {
      const summary = parseStored(m.summary) as { actionItems?: unknown } | null;
      if (!summary || typeof summary !== 'object' || !Array.isArray(summary.actionItems)) continue;
      for (const item of summary.actionItems as StoredActionItem[]) {
        if (!item || typeof item.task !== 'string') continue;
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
