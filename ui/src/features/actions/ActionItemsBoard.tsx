import { useCallback, useEffect, useRef, useState, type FormEvent } from 'react';
import { EmptyState } from '../../components/EmptyState';
import { Icon } from '../../components/Icon';
import { PlaceholderCards } from '../../components/PlaceholderCards';
import { errorText } from '../../lib/errorText';
import { formatDate } from '../../lib/format';
import { useLatestRequest } from '../../lib/latest';
import { changeMeetingItems, itemChangesSettled } from '../../lib/meetingItems';
import { REDUCED_MOTION, useMediaQuery } from '../../lib/useMediaQuery';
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
  const shownCount = useCountUp(openCount, reducedMotion);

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

  const visible = visibleItems(items, filter, leaving);

  return (
    <div className="board">
      <div className="board__head">
        <h2 className="board__count">
          {loading ? 'Loading…' : openCount === 0 ? 'All caught up' : `${shownCount} open across all meetings`}
        </h2>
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
        groupByOwner(visible).map((group) => (
          <section key={group.owner} className="owner-group rise-in" aria-label={group.owner}>
            <h3 className="owner-group__name">
              <span className="owner-group__initial" aria-hidden="true">
                {group.owner.charAt(0).toUpperCase()}
              </span>
              {group.owner}
            </h3>
            <ul className="owner-group__items">
              {group.items.map((item) => {
                const key = itemKey(item);
                return editing?.key === key ? (
                  <li key={key} className="action-row action-row--editing">
                    <form className="action-edit" onSubmit={(event) => save(item, event)} onKeyDown={(event) => event.key === 'Escape' && setEditing(null)}>
                      <label className="action-edit__field">
                        <span>Task</span>
                        <input className="input" autoFocus value={editing.task} onChange={(event) => setEditing({ ...editing, task: event.target.value })} />
                      </label>
                      <label className="action-edit__field action-edit__field--owner">
                        <span>Owner</span>
                        <input className="input" value={editing.owner} onChange={(event) => setEditing({ ...editing, owner: event.target.value })} />
                      </label>
                      <div className="action-edit__buttons">
                        <button type="submit" className="button button--primary">
                          Save
                        </button>
                        <button type="button" className="button button--ghost" onClick={() => setEditing(null)}>
                          Cancel
                        </button>
                      </div>
                    </form>
                  </li>
                ) : (
                  <li key={key} className="action-row" data-done={item.completed} data-leaving={leaving.has(key)} data-collapsing={collapsing.has(key)}>
                    <label className="action-row__main">
                      <input type="checkbox" className="action-row__check" checked={item.completed} onChange={() => tick(item)} />
                      <span className="action-row__task">{item.task}</span>
                    </label>
                    <span className="action-row__meeting">
                      {shortTitle(item.meetingTitle)} · {formatDate(item.meetingDate)}
                    </span>
                    <span className="action-row__tools">
                      <button type="button" className="icon-button" aria-label="Edit task" title="Edit" onClick={() => setEditing({ key, task: item.task, owner: item.owner ?? '' })}>
                        <Icon name="edit" size={17} />
                      </button>
                      <button type="button" className="icon-button action-row__delete" aria-label="Delete task" title="Delete" onClick={() => remove(item)}>
                        <Icon name="trash" size={17} />
                      </button>
                    </span>
                  </li>
                );
              })}
            </ul>
          </section>
        ))
      )}
    </div>
  );
}
