import { CalendarState as CalendarReply, read, type CalendarEvent, type CalendarState } from '@lumra/contracts';
import { api } from '../../lib/serviceClient';

export type { CalendarEvent, CalendarState };

export async function loadCalendar(signal: AbortSignal): Promise<CalendarState> {
  return read(CalendarReply, await api.get('/api/calendar/events', { signal })) ?? { connected: false, needsReconnect: false, events: [] };
}
