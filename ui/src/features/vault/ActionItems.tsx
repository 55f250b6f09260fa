import { useState } from 'react';
import { errorText } from '../../lib/errorText';
import { findItem, pendingItemChanges, setItemCompleted, type ActionItem, type ItemRef } from '../../lib/meetingItems';

interface ActionItemsProps {
  meetingId: string;
  items: ActionItem[];
  /** Applies a change to the items shown. */
  onItems: (update: (items: ActionItem[]) => ActionItem[]) => void;
  onChanged: () => void;
}

const refOf = (item: ActionItem, index: number): ItemRef => ({ id: item.id, index, task: item.task });

/**
 * The meeting's action items with ticks. A tick shows at once and is saved through the meeting's
 * item queue; one the service refuses is undone with a short line, so the screen never shows a
 * state that was not saved.
 */
export function ActionItems({ meetingId, items, onItems, onChanged }: ActionItemsProps) {
  const [error, setError] = useState('');
  if (items.length === 0) return null;
  const open = items.filter((item) => !item.completed).length;

  const tick = async (index: number, completed: boolean) => {
    const ref = refOf(items[index]!, index);
    const flip = (list: ActionItem[], value: boolean) => {
      const at = findItem(list, ref);
      return at < 0 ? list : list.map((item, i) => (i === at ? { ...item, completed: value } : item));
    };
    setError('');
    onItems((list) => flip(list, completed));
    try {
      const saved = await setItemCompleted(meetingId, ref, completed);
      // With other ticks still on their way, the saved list lacks them: keep what is shown.
      if (pendingItemChanges(meetingId) === 0) onItems(() => saved);
      onChanged();
    } catch (err) {
      onItems((list) => flip(list, !completed));
      setError(errorText(err, 'Couldn’t save that change. Try again.'));
    }
  };

  return (
    <section className="meeting__section" aria-labelledby="actions-heading">
      <h3 id="actions-heading">Action items · {open} open</h3>
      <ul className="action-items">
        {items.map((item, index) => (
          <li key={item.id ?? `${index}:${item.task}`} data-completed={item.completed}>
            <label>
              <input type="checkbox" checked={item.completed} onChange={(e) => void tick(index, e.target.checked)} />
              <span className="action-items__task" dir="auto">
                {item.task}
              </span>
              {item.owner && (
                <span className="action-items__owner">
                  {' '}
                  — <bdi>{item.owner}</bdi>
                </span>
              )}
            </label>
          </li>
        ))}
      </ul>
      {error && (
        <p className="meeting__error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
