import { api } from '../../lib/serviceClient';

export interface CalendarEvent {
  id: string;
  title: string;
  start: string;
  hangoutLink?: string | null;
}

export interface CalendarState {
  connected: boolean;
  needsReconnect: boolean;
  events: CalendarEvent[];
}

export async function loadCalendar(signal: AbortSignal): Promise<CalendarState> {
  const body = await api.get<{ connected?: unknown; needsReconnect?: unknown; events?: unknown }>('/api/calendar/events', { signal });
  return { connected: body.connected === true, needsReconnect: body.needsReconnect === true, events: Array.isArray(body.events) ? (body.events as CalendarEvent[]) : [] };
}
