import { memo, useCallback, useEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import { EmptyState } from '../../components/EmptyState';
import { Icon } from '../../components/Icon';
import { PlaceholderCards } from '../../components/PlaceholderCards';
import { errorText } from '../../lib/errorText';
import { formatDate } from '../../lib/format';
import { useLatestRequest } from '../../lib/latest';
import { changeMeetingItems, itemChangesSettled } from '../../lib/meetingItems';
import { initialOf } from '../../lib/text';
import { REDUCED_MOTION, useMediaQuery } from '../../lib/useMediaQuery';
import { useStableHandler } from '../../lib/useStableHandler';
import { useVirtualList, type VirtualRow } from '../../lib/useVirtualList';
import { loadActionItems } from './api';
import { deleteChange, editChange, fitsFilter, groupByOwner, itemKey, shortTitle, tickChange, visibleItems, type BoardItem, type Filter } from './board';
import { useCountUp } from './useCountUp';
import './actions.css';

// A ticked row that no longer fits the filter stays for LEAVE_MS, then collapses for COLLAPSE_MS.
export const LEAVE_MS = 650;
export const COLLAPSE_MS = 320;

const FILTERS: Array<{ id: Filter; label: string }> = [
  { id: 'open', label: 'Open' },
  { id: 'done', label: 'Done' },
  { id: 'all', label: 'All' },
];

interface Editing {
  key: string;
  task: string;
  owner: string;
}

const withKey = (set: ReadonlySet<string>, key: string) => new Set(set).add(key);
const withoutKey = (set: ReadonlySet<string>, key: string) => {
  const next = new Set(set);
  next.delete(key);
  return next;
};

export function ActionItemsBoard({ onOpenCount }: { onOpenCount: (count: number) => void }) {
  const [items, setItems] = useState<BoardItem[]>([]);
  const [loading, setLoading] = useState(true);
  const [loaded, setLoaded] = useState(false);
  const [loadError, setLoadError] = useState('');
  const [filter, setFilter] = useState<Filter>('open');
  const [editing, setEditing] = useState<Editing | null>(null);
  const [leaving, setLeaving] = useState<ReadonlySet<string>>(new Set());
  const [collapsing, setCollapsing] = useState<ReadonlySet<string>>(new Set());
  const [failure, setFailure] = useState('');
  const list = useLatestRequest();
  const reducedMotion = useMediaQuery(REDUCED_MOTION);
  const timers = useRef(new Map<string, number[]>());
  // Every local change to an item bumps its version; a failed save is undone only while no later
  // change to the same item has been made.
  const versions = useRef(new Map<string, number>());

  const load = useCallback(() => {
    void list.run(loadActionItems, {
      done: (loadedItems) => {
        setItems(loadedItems);
        setLoaded(true);
        setLoadError('');
      },
      failed: (err) => setLoadError(errorText(err, 'Couldn’t load your action items.')),
      settled: () => setLoading(false),
    });
  }, [list]);

  useEffect(() => {
    load();
  }, [load]);

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach((ids) => ids.forEach((id) => window.clearTimeout(id)));
  }, []);

  const openCount = items.filter((item) => !item.completed).length;
  useEffect(() => {
    if (loaded) onOpenCount(openCount);
  }, [loaded, openCount, onOpenCount]);

  const bump = (key: string) => {
    const version = (versions.current.get(key) ?? 0) + 1;
    versions.current.set(key, version);
    return () => versions.current.get(key) === version;
  };

  const stopLeaving = (key: string) => {
    timers.current.get(key)?.forEach((id) => window.clearTimeout(id));
    timers.current.delete(key);
    setLeaving((set) => withoutKey(set, key));
    setCollapsing((set) => withoutKey(set, key));
  };

  const startLeaving = (key: string) => {
    stopLeaving(key);
    setLeaving((set) => withKey(set, key));
    timers.current.set(key, [
      window.setTimeout(() => setCollapsing((set) => withKey(set, key)), LEAVE_MS),
      window.setTimeout(() => stopLeaving(key), LEAVE_MS + COLLAPSE_MS),
    ]);
  };

  const reportFailure = (err: unknown, task: string) =>
    setFailure(`${errorText(err, 'The change could not be saved.')} “${task}” is back as it was.`);

  const setItem = (key: string, update: (item: BoardItem) => BoardItem) =>
    setItems((current) => current.map((item) => (itemKey(item) === key ? update(item) : item)));

  const tick = (item: BoardItem) => {
    const key = itemKey(item);
    const completed = !item.completed;
    const unchanged = bump(key);
    setItem(key, (i) => ({ ...i, completed }));
    if (!fitsFilter({ completed }, filter) && !reducedMotion) startLeaving(key);
    else stopLeaving(key);
    changeMeetingItems(item.meetingId, tickChange(item, completed)).catch((err: unknown) => {
      if (!unchanged()) return;
      stopLeaving(key);
      setItem(key, (i) => ({ ...i, completed: !completed }));
      reportFailure(err, item.task);
    });
  };

  const remove = (item: BoardItem) => {
    const key = itemKey(item);
    const unchanged = bump(key);
    const at = items.findIndex((i) => itemKey(i) === key);
    stopLeaving(key);
    if (editing?.key === key) setEditing(null);
    setItems((current) => current.filter((i) => itemKey(i) !== key));
    changeMeetingItems(item.meetingId, deleteChange(item)).catch((err: unknown) => {
      if (!unchanged()) return;
      setItems((current) => (current.some((i) => itemKey(i) === key) ? current : [...current.slice(0, at), item, ...current.slice(at)]));
      reportFailure(err, item.task);
    });
  };

  const save = (item: BoardItem, event: FormEvent) => {
    event.preventDefault();
    if (!editing) return;
    const task = editing.task.trim();
    const owner = editing.owner.trim() || null;
    setEditing(null);
    if (!task) return;
    const key = itemKey(item);
    const unchanged = bump(key);
    setItem(key, (i) => ({ ...i, task, owner }));
    changeMeetingItems(item.meetingId, editChange(item, task, owner))
      .then(() => itemChangesSettled())
      .then(load)
      .catch((err: unknown) => {
        if (!unchanged()) return;
        setItem(key, (i) => ({ ...i, task: item.task, owner: item.owner }));
        reportFailure(err, item.task);
      });
  };

  const onTick = useStableHandler(tick);
  const onRemove = useStableHandler(remove);
  const onSave = useStableHandler(save);
  const onEdit = useStableHandler((next: Editing | null) => setEditing(next));

  const visible = useMemo(() => visibleItems(items, filter, leaving), [items, filter, leaving]);
  const entries = useMemo(() => boardEntries(groupByOwner(visible)), [visible]);

  return (
    <div className="board">
      <div className="board__head">
        <h2 className="board__count">{loading ? 'Loading…' : openCount === 0 ? 'All caught up' : <OpenCount count={openCount} instant={reducedMotion} />}</h2>
        <div className="board__filters" role="group" aria-label="Filter">
          {FILTERS.map(({ id, label }) => (
            <button key={id} type="button" className="filter-chip" aria-pressed={filter === id} onClick={() => setFilter(id)}>
              {id === 'open' && openCount > 0 ? `${label} (${openCount})` : label}
            </button>
          ))}
        </div>
      </div>
      {failure && (
        <p className="board__failure" role="alert">
          <span>{failure}</span>
          <button type="button" className="icon-button" aria-label="Dismiss" title="Dismiss" onClick={() => setFailure('')}>
            <Icon name="close" size={16} />
          </button>
        </p>
      )}
      {loading ? (
        <PlaceholderCards count={4} layout="rows" label="Loading action items" />
      ) : loadError && !loaded ? (
        <EmptyState title={loadError} icon="actions" tone="warning" action={<button type="button" className="button button--ghost" onClick={load}>Try again</button>}>
          Your action items are safe in your meetings; the list could not be fetched just now.
        </EmptyState>
      ) : visible.length === 0 ? (
        filter === 'open' ? (
          <EmptyState title="All caught up" icon="check">
            Action items from your meetings will show up here. Add tasks from any meeting in the Vault.
          </EmptyState>
        ) : (
          <EmptyState title={`No ${filter} action items`} icon="filter">
            Nothing matches this filter yet.
          </EmptyState>
        )
      ) : (
        <BoardList
          entries={entries}
          editing={editing}
          leaving={leaving}
          collapsing={collapsing}
          handlers={{ onTick, onRemove, onSave, onEdit }}
        />
      )}
    </div>
  );
}

/** Counts up to a new open count; only this heading re-renders while it does. */
function OpenCount({ count, instant }: { count: number; instant: boolean }) {
  const shown = useCountUp(count, instant);
  return <>{shown} open across all meetings</>;
}

type Entry =
  | { kind: 'head'; owner: string; key: string; first: boolean }
  | { kind: 'item'; owner: string; key: string; item: BoardItem; first: boolean; last: boolean };

/** The groups as one list: each owner's heading, then its rows. */
function boardEntries(groups: ReturnType<typeof groupByOwner>): Entry[] {
  const entries: Entry[] = [];
  groups.forEach((group, g) => {
    entries.push({ kind: 'head', owner: group.owner, key: `owner:${group.owner}`, first: g === 0 });
    group.items.forEach((item, i) =>
      entries.push({ kind: 'item', owner: group.owner, key: itemKey(item), item, first: i === 0, last: i === group.items.length - 1 }),
    );
  });
  return entries;
}

interface RowHandlers {
  onTick: (item: BoardItem) => void;
  onRemove: (item: BoardItem) => void;
  onSave: (item: BoardItem, event: FormEvent) => void;
  onEdit: (editing: Editing | null) => void;
}

const ROW_GUESS = 52;

// Only the rows near the view are rendered; each owner's rows still sit in that owner's section and
// list, so headings and lists read as before.
function BoardList({ entries, editing, leaving, collapsing, handlers }: { entries: Entry[]; editing: Editing | null; leaving: ReadonlySet<string>; collapsing: ReadonlySet<string>; handlers: RowHandlers }) {
  const { attachList, measure, rows, flow, totalSize } = useVirtualList({ count: entries.length, estimateSize: () => ROW_GUESS, getItemKey: (i) => entries[i]!.key });
  // The rows in view, by owner, in order.
  const sections: Array<{ owner: string; rows: VirtualRow[] }> = [];
  for (const row of rows) {
    const owner = entries[row.index]!.owner;
    const last = sections.at(-1);
    if (last && last.owner === owner) last.rows.push(row);
    else sections.push({ owner, rows: [row] });
  }
  const at = (row: VirtualRow) => (flow ? undefined : { transform: `translateY(${row.start}px)` });
  return (
    <div ref={attachList} className="board__list virtual-list rise-in" data-flow={flow} style={flow ? undefined : { height: totalSize }}>
      {sections.map((section) => (
        <section key={section.owner} className="owner-group" aria-label={section.owner}>
          {section.rows.map((row) => {
            const entry = entries[row.index]!;
            return entry.kind !== 'head' ? null : (
              <h3 key={entry.key} ref={measure} data-index={row.index} style={at(row)} className="owner-group__name virtual-row" data-first={entry.first}>
                <span className="owner-group__initial" aria-hidden="true">
                  {initialOf(entry.owner)}
                </span>
                <span dir="auto">{entry.owner}</span>
              </h3>
            );
          })}
          <ul className="owner-group__items">
            {section.rows.map((row) => {
              const entry = entries[row.index]!;
              return entry.kind !== 'item' ? null : (
                <ActionRow
                  key={entry.key}
                  measureRow={measure}
                  index={row.index}
                  transform={at(row)?.transform}
                  item={entry.item}
                  first={entry.first}
                  last={entry.last}
                  editing={editing?.key === entry.key ? editing : null}
                  leaving={leaving.has(entry.key)}
                  collapsing={collapsing.has(entry.key)}
                  handlers={handlers}
                />
              );
            })}
          </ul>
        </section>
      ))}
    </div>
  );
}

interface ActionRowProps {
  /** The list measures the row's height through it. */
  measureRow: (node: HTMLElement | null) => void;
  index: number;
  /** Its place in the list, when the list is not laid out in the flow. */
  transform: string | undefined;
  item: BoardItem;
  first: boolean;
  last: boolean;
  /** This row's edit, or null. */
  editing: Editing | null;
  leaving: boolean;
  collapsing: boolean;
  handlers: RowHandlers;
}

/** One action item; rendered again only when its own item, edit or animation changes. */
const ActionRow = memo(
  function ActionRow({ measureRow, index, transform, item, first, last, editing, leaving, collapsing, handlers }: ActionRowProps) {
    const { onTick, onRemove, onSave, onEdit } = handlers;
    const key = itemKey(item);
    const place = { 'data-index': index, style: transform ? { transform } : undefined };
    if (editing) {
      return (
        <li ref={measureRow} className="action-row action-row--editing virtual-row" data-first={first} data-last={last} {...place}>
          <form className="action-edit" onSubmit={(event) => onSave(item, event)} onKeyDown={(event) => event.key === 'Escape' && onEdit(null)}>
            <label className="action-edit__field">
              <span>Task</span>
              <input className="input" autoFocus dir="auto" value={editing.task} onChange={(event) => onEdit({ ...editing, task: event.target.value })} />
            </label>
            <label className="action-edit__field action-edit__field--owner">
              <span>Owner</span>
              <input className="input" dir="auto" value={editing.owner} onChange={(event) => onEdit({ ...editing, owner: event.target.value })} />
            </label>
            <div className="action-edit__buttons">
              <button type="submit" className="button button--primary">
                Save
              </button>
              <button type="button" className="button button--ghost" onClick={() => onEdit(null)}>
                Cancel
              </button>
            </div>
          </form>
        </li>
      );
    }
    return (
      <li
        ref={measureRow}
        className="action-row virtual-row cut-host"
        data-first={first}
        data-last={last}
        data-done={item.completed}
        data-leaving={leaving}
        data-collapsing={collapsing}
        {...place}
      >
        <label className="action-row__main">
          <input type="checkbox" className="action-row__check" checked={item.completed} onChange={() => onTick(item)} />
          <span className="action-row__task" dir="auto">
            {item.task}
          </span>
        </label>
        <span className="action-row__meeting" title={item.meetingTitle}>
          <bdi>{shortTitle(item.meetingTitle)}</bdi> · {formatDate(item.meetingDate)}
        </span>
        <span className="action-row__tools">
          <button type="button" className="icon-button" aria-label="Edit task" title="Edit" onClick={() => onEdit({ key, task: item.task, owner: item.owner ?? '' })}>
            <Icon name="edit" size={17} />
          </button>
          <button type="button" className="icon-button action-row__delete" aria-label="Delete task" title="Delete" onClick={() => onRemove(item)}>
            <Icon name="trash" size={17} />
          </button>
        </span>
      </li>
    );
  },
  (a, b) =>
    a.measureRow === b.measureRow &&
    a.item === b.item &&
    a.first === b.first &&
    a.last === b.last &&
    a.editing === b.editing &&
    a.leaving === b.leaving &&
    a.collapsing === b.collapsing &&
    a.handlers === b.handlers &&
    a.index === b.index &&
    a.transform === b.transform,
);
