import { MeetingItemsReply, read, type ActionItem } from '@lumra/contracts';
import { api, apiPath } from './serviceClient';

// A meeting's action items are saved as one list: PATCH /api/meetings/{id} with
// `summary.actionItems` replaces the whole list. Two ticks sent from the same stale copy would
// each undo the other, so every change to one meeting's items goes through that meeting's queue:
// the changes run one after another, and each reads the service's latest list, applies itself and
// saves the result. The detail view's ticks and the action-items board share these queues.

export type { ActionItem };

/** Names one item of a list: by `id` when it has one, else by its place and task. */
export interface ItemRef {
  id?: string | null;
  index: number;
  task: string;
}

export type ItemsChange = (items: ActionItem[]) => ActionItem[];

const queues = new Map<string, { tail: Promise<unknown>; pending: number }>();

/** The item list of a meeting reply; anything that is not a list of items counts as none. */
export function itemsOf(reply: unknown): ActionItem[] {
  return read(MeetingItemsReply, reply)?.summary?.actionItems ?? [];
}

/** Where `ref` is in `items`, or -1. */
export function findItem(items: readonly ActionItem[], ref: ItemRef): number {
  if (ref.id) return items.findIndex((item) => item.id === ref.id);
  if (items[ref.index]?.task === ref.task) return ref.index;
  return items.findIndex((item) => item.task === ref.task);
}

/** How many changes to this meeting's items are queued or running. */
export function pendingItemChanges(meetingId: string): number {
  return queues.get(meetingId)?.pending ?? 0;
}

/**
 * Queues `change` for the meeting: once the changes before it have finished, reads the latest
 * list, applies `change` and saves the result. Resolves to the list as saved; rejects with the
 * service's failure (or the change's own error), which does not stop the changes queued after it.
 */
export function changeMeetingItems(meetingId: string, change: ItemsChange): Promise<ActionItem[]> {
  const queue = queues.get(meetingId) ?? { tail: Promise.resolve(), pending: 0 };
  queues.set(meetingId, queue);
  queue.pending += 1;
  const run = queue.tail.then(async () => {
    const path = apiPath`/api/meetings/${meetingId}`;
    const items = change(itemsOf(await api.get(path)));
    const reply = await api.patch(path, { summary: { actionItems: items } });
    return read(MeetingItemsReply, reply)?.summary?.actionItems ?? items;
  });
  queue.tail = run.catch(() => undefined);
  const finished = () => {
    queue.pending -= 1;
    if (queue.pending === 0 && queues.get(meetingId) === queue) queues.delete(meetingId);
  };
  return run.finally(finished);
}

/** Sets one item's `completed`; fails when the item is no longer in the meeting's list. */
export function setItemCompleted(meetingId: string, ref: ItemRef, completed: boolean): Promise<ActionItem[]> {
  return changeMeetingItems(meetingId, (items) => {
    const at = findItem(items, ref);
    if (at < 0) throw new Error('That action item no longer exists.');
    return items.map((item, i) => (i === at ? { ...item, completed } : item));
  });
}

/** Resolves once every queued change has finished, e.g. before reading all items afresh. */
export async function itemChangesSettled(): Promise<void> {
  while (queues.size > 0) await Promise.all([...queues.values()].map((queue) => queue.tail));
}
