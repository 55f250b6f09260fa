import type { CalendarState } from '@lumra/contracts';
import type { App } from '../app.js';
import { Router, sendJson } from '../http.js';

const MAX_EVENTS = 20;

// Upcoming events of a connected calendar. The stand-in reads no calendar: its events are the ones
// the test hooks planted.
export function addCalendarRoutes(router: Router, app: App): void {
  router.add('GET', '/api/calendar/events', ({ res, userId }) => {
    const calendar = app.integrations.calendar(userId);
    const connected = calendar !== null;
    const needsReconnect = calendar?.needsReconnect === true;
    const events = connected && !needsReconnect ? app.integrations.upcomingEvents(userId, app.clock.iso(), MAX_EVENTS) : [];
    sendJson(res, 200, { connected, needsReconnect, events } satisfies CalendarState);
  });
}
