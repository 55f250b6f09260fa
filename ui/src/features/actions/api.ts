import { api } from '../../lib/serviceClient';
import type { BoardItem } from './board';

// The board reads every action item of every meeting at once; changes go through the meeting's own
// item list (lib/meetingItems).

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

export async function loadActionItems(signal: AbortSignal): Promise<BoardItem[]> {
  const body = await api.get<{ items?: unknown }>('/api/action-items', { signal });
  if (!Array.isArray(body.items)) return [];
  return body.items
    .filter((item): item is Record<string, unknown> => !!item && typeof item === 'object' && typeof item.meetingId === 'string')
    .map((item) => ({
      ...(typeof item.id === 'string' ? { id: item.id } : {}),
      task: text(item.task),
      owner: typeof item.owner === 'string' ? item.owner : null,
      completed: item.completed === true,
      meetingId: text(item.meetingId),
      meetingTitle: text(item.meetingTitle),
      meetingDate: text(item.meetingDate),
    }));
}
