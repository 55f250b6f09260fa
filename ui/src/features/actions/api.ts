import { BoardItems, read } from '@lumra/contracts';
import { api } from '../../lib/serviceClient';
import type { BoardItem } from './board';

// The board reads every action item of every meeting at once; changes go through the meeting's own
// item list (lib/meetingItems).

export async function loadActionItems(signal: AbortSignal): Promise<BoardItem[]> {
  return read(BoardItems, await api.get('/api/action-items', { signal }))?.items ?? [];
}
