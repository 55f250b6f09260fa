import type { BoardItem } from '@lumra/contracts';
import { cutText } from '../../lib/text';
import type { ActionItem, ItemsChange } from '../../lib/meetingItems';

// The board's rules: which item a change means, which items a filter shows, and how they group.

/** An action item with the meeting it belongs to, as the board lists them. */
export type { BoardItem };

export type Filter = 'open' | 'done' | 'all';

type Identity = Pick<ActionItem, 'id' | 'task'>;

/** The same item: equal ids when both have one, otherwise equal tasks. */
export function sameItem(a: Identity, b: Identity): boolean {
  return a.id && b.id ? a.id === b.id : a.task === b.task;
}

/** Stays the same while the item is ticked; names it in the leaving and editing state. */
export function itemKey(item: Identity & { meetingId: string }): string {
  return `${item.meetingId}:${item.id ?? item.task}`;
}

export function fitsFilter(item: Pick<ActionItem, 'completed'>, filter: Filter): boolean {
  return filter === 'all' || item.completed === (filter === 'done');
}

/** What the filter shows, plus the rows still playing their leaving animation. */
export function visibleItems(items: readonly BoardItem[], filter: Filter, leaving: ReadonlySet<string>): BoardItem[] {
  return items.filter((item) => fitsFilter(item, filter) || leaving.has(itemKey(item)));
}

export const UNASSIGNED = 'Unassigned';

/** Groups by owner ("Unassigned" for none) in the order of each group's first item. */
export function groupByOwner(items: readonly BoardItem[]): Array<{ owner: string; items: BoardItem[] }> {
  const groups = new Map<string, BoardItem[]>();
  for (const item of items) {
    const owner = item.owner?.trim() || UNASSIGNED;
    const group = groups.get(owner);
    if (group) group.push(item);
    else groups.set(owner, [item]);
  }
  return [...groups].map(([owner, list]) => ({ owner, items: list }));
}

/** The meeting's title cut to 20 characters (graphemes), with "…" when it was longer. */
export function shortTitle(title: string): string {
  return cutText(title, 20);
}

function changingItem(target: Identity, update: (item: ActionItem) => ActionItem): ItemsChange {
  return (items) => {
    if (!items.some((item) => sameItem(item, target))) throw new Error('That action item no longer exists.');
    return items.map((item) => (sameItem(item, target) ? update(item) : item));
  };
}

export const tickChange = (target: Identity, completed: boolean) => changingItem(target, (item) => ({ ...item, completed }));

export const editChange = (target: Identity, task: string, owner: string | null) => changingItem(target, (item) => ({ ...item, task, owner }));

/** An item already gone needs no change: the list is written back as it is. */
export const deleteChange =
  (target: Identity): ItemsChange =>
  (items) =>
    items.filter((item) => !sameItem(item, target));
