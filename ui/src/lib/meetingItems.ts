import { api, apiPath } from './serviceClient';

// A meeting's action items live inside its summary, and the service only takes the whole list
// back. So every change reads the meeting, changes its list and writes the list again. Two such
// changes racing on one meeting would each write their own copy and the later write would drop the
// earlier change; running them one after another per meeting keeps both. Every screen that changes
// a meeting's items (the board, the meeting's own checklist) goes through `changeMeetingItems`.

/** An item as the meeting's summary stores it; the service gives every item an id. */
export interface MeetingItem {
  id?: string;
  task: string;
  owner: string | null;
  completed: boolean;
}

type Identity = Pick<MeetingItem, 'id' | 'task'>;

/** Same item: equal ids when both have one, else equal tasks. */
export function sameItem(a: Identity, b: Identity): boolean {
  return a.id && b.id ? a.id === b.id : a.task === b.task;
}

/** A key that stays the same for an item while it is ticked or edited. */
export function itemKey(item: Identity & { meetingId: string }): string {
  return `${item.meetingId}:${item.id ?? item.task}`;
}

export type ItemsChange = (items: MeetingItem[]) => MeetingItem[];

/** Changes that apply to the matching item(s) of a list. */
export const setCompleted =
  (target: Identity, completed: boolean): ItemsChange =>
  (items) =>
    items.map((item) => (sameItem(item, target) ? { ...item, completed } : item));

export const withoutItem =
  (target: Identity): ItemsChange =>
  (items) =>
    items.filter((item) => !sameItem(item, target));

export const withTaskAndOwner =
  (target: Identity, task: string, owner: string | null): ItemsChange =>
  (items) =>
    items.map((item) => (sameItem(item, target) ? { ...item, task, owner } : item));

interface DetailReply {
  summary?: { actionItems?: unknown } | null;
}

function itemsOf(reply: DetailReply): MeetingItem[] {
  const items = reply.summary?.actionItems;
  return Array.isArray(items) ? (items as MeetingItem[]) : [];
}

async function readChangeWrite(meetingId: string, change: ItemsChange): Promise<MeetingItem[]> {
  const path = apiPath`/api/meetings/${meetingId}`;
  const current = itemsOf(await api.get<DetailReply>(path));
  return itemsOf(await api.patch<DetailReply>(path, { summary: { actionItems: change(current) } }));
}

// The last change queued per meeting; a new change starts when it settles, whatever its outcome.
const queues = new Map<string, Promise<unknown>>();

/**
 * Queues `change` behind the changes already queued for this meeting, then reads the meeting,
 * applies it and writes the list back. Resolves to the meeting's items as stored; rejects with the
 * service client's error (the caller reverts its own view and says so).
 */
export function changeMeetingItems(meetingId: string, change: ItemsChange): Promise<MeetingItem[]> {
  const before = queues.get(meetingId) ?? Promise.resolve();
  const run = before.then(() => readChangeWrite(meetingId, change));
  const tail = run.catch(() => undefined);
  queues.set(meetingId, tail);
  void tail.then(() => {
    if (queues.get(meetingId) === tail) queues.delete(meetingId);
  });
  return run;
}

/** Resolves once every queued change has settled (e.g. before reading all items afresh). */
export async function itemChangesSettled(): Promise<void> {
  while (queues.size > 0) await Promise.all(queues.values());
}
