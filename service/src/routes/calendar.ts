import type { App } from '../app.js';
import { Router, sendJson } from '../http.js';

const MAX_EVENTS = 20;

// Upcoming events of a connected calendar. The stand-in reads no calendar: its events are the ones
// the test hooks planted.
export function addCalendarRoutes(router: Router, app: App): void {
  router.add('GET', '/api/calendar/events', ({ res, userId }) => {
    const calendar = app.db
      .prepare("SELECT needs_reconnect FROM integrations WHERE user_id = ? AND provider = 'google-calendar' AND kind = 'oauth' AND enabled = 1")
      .get(userId) as { needs_reconnect: number } | undefined;
    const connected = calendar !== undefined;
    const needsReconnect = calendar?.needs_reconnect === 1;
    const events =
      connected && !needsReconnect
        ? app.db
            .prepare('SELECT id, title, start, hangout_link AS hangoutLink FROM calendar_events WHERE user_id = ? AND start >= ? ORDER BY start LIMIT ?')
            .all(userId, app.clock.iso(), MAX_EVENTS)
            .map((e) => Object.fromEntries(Object.entries(e as Record<string, unknown>).filter(([, v]) => v !== null)))
        : [];
    sendJson(res, 200, { connected, needsReconnect, events });
  });
}
