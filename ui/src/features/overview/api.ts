import { BoardItems, read, type BoardItem } from '@lumra/contracts';
import { readActivity, type ActivityReport } from '../../lib/activity';
import { meetingsOf, type MeetingListItem } from '../../lib/meetingList';
import { api } from '../../lib/serviceClient';

// What the start page reads: the figures, the latest meetings and the open action items.

/** An open action item of the start page. */
export type OpenItem = BoardItem;

export const RECENT_LIMIT = 6;

export const loadActivity = async (signal: AbortSignal): Promise<ActivityReport> => readActivity(await api.get('/api/analytics', { signal }));

export async function loadRecentMeetings(signal: AbortSignal): Promise<MeetingListItem[]> {
  return meetingsOf(await api.get(`/api/meetings?limit=${RECENT_LIMIT}`, { signal }));
}

export async function loadOpenItems(signal: AbortSignal): Promise<OpenItem[]> {
  return read(BoardItems, await api.get('/api/action-items?completed=false', { signal }))?.items ?? [];
}
