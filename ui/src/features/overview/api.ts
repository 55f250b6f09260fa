import { readActivity, type ActivityReport } from '../../lib/activity';
import { meetingsOf, type MeetingListItem } from '../../lib/meetingList';
import { api } from '../../lib/serviceClient';

// What the start page reads: the figures, the latest meetings and the open action items.

export interface OpenItem {
  id: string;
  task: string;
  owner: string | null;
  meetingId: string;
  meetingTitle: string | null;
}

export const RECENT_LIMIT = 6;

export const loadActivity = async (signal: AbortSignal): Promise<ActivityReport> => readActivity(await api.get('/api/analytics', { signal }));

export async function loadRecentMeetings(signal: AbortSignal): Promise<MeetingListItem[]> {
  const body = await api.get<{ meetings?: unknown }>(`/api/meetings?limit=${RECENT_LIMIT}`, { signal });
  return meetingsOf(body);
}

export async function loadOpenItems(signal: AbortSignal): Promise<OpenItem[]> {
  const body = await api.get<{ items?: unknown }>('/api/action-items?completed=false', { signal });
  return Array.isArray(body.items) ? (body.items as OpenItem[]) : [];
}
