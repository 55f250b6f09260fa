import { useId } from 'react';
import { NARROW_WINDOW, useMediaQuery } from '../lib/useMediaQuery';
import { CutText } from './CutText';
import { Icon } from './Icon';
import { Modal } from './Modal';
import { Spinner } from './Spinner';
import './history.css';

export interface HistoryItem {
  id: string;
  title: string;
  subtitle?: string;
}

interface HistorySidebarProps {
  items: readonly HistoryItem[];
  activeId: string | null;
  loading: boolean;
  /** The label of the button that starts afresh ("New chat", "New report"). */
  newLabel: string;
  emptyText: string;
  onSelect: (id: string) => void;
  onNew: () => void;
  onDelete: (id: string) => void;
  /** Whether the drawer is open on a narrow window. */
  drawerOpen: boolean;
  onDrawerChange: (open: boolean) => void;
}

/**
 * The saved chats or reports: a column beside the screen on wide windows; on narrow ones a bar with
 * "History" and "New" that opens the list as a drawer, which closes again once something is chosen.
 */
export function HistorySidebar(props: HistorySidebarProps) {
  const { newLabel, onNew, drawerOpen, onDrawerChange } = props;
  const narrow = useMediaQuery(NARROW_WINDOW);
  const closeDrawer = () => onDrawerChange(false);
  const id = useId();

  if (!narrow) {
    return (
      <aside className="history" aria-label="History">
        <HistoryList {...props} />
      </aside>
    );
  }
  return (
    <>
      <div className="history-bar">
        <button type="button" className="button button--ghost" onClick={() => onDrawerChange(true)}>
          <Icon name="clock" size={18} />
          History
        </button>
        <button type="button" className="button button--ghost" onClick={onNew}>
          <Icon name="plus" size={18} />
          New
        </button>
      </div>
      {drawerOpen && (
        <Modal variant="drawer" labelledBy={`${id}-title`} onClose={closeDrawer}>
          <aside className="history history--drawer">
            <div className="history__drawer-head">
              <h2 id={`${id}-title`}>History</h2>
              <button type="button" className="icon-button" aria-label="Close history" title="Close history" onClick={closeDrawer}>
                <Icon name="close" />
              </button>
            </div>
            <HistoryList
              {...props}
              newLabel={newLabel}
              onNew={() => {
                closeDrawer();
                onNew();
              }}
              onSelect={(id) => {
                closeDrawer();
                props.onSelect(id);
              }}
            />
          </aside>
        </Modal>
      )}
    </>
  );
}

function HistoryList({ items, activeId, loading, newLabel, emptyText, onSelect, onNew, onDelete }: HistorySidebarProps) {
  return (
    <>
      <button type="button" className="button button--primary history__new" onClick={onNew}>
        <Icon name="plus" size={18} />
        {newLabel}
      </button>
      {loading && items.length === 0 ? (
        <div className="history__status">
          <Spinner label="Loading history" />
        </div>
      ) : items.length === 0 ? (
        <p className="history__status">{emptyText}</p>
      ) : (
        <ul className="history__list">
          {items.map((item) => (
            <li key={item.id} className="history__row" data-active={item.id === activeId}>
              <button type="button" className="history__open" aria-current={item.id === activeId ? 'true' : undefined} onClick={() => onSelect(item.id)}>
                <CutText className="history__title" lines={1} text={item.title} />
                {item.subtitle && <CutText className="history__subtitle" lines={1} text={item.subtitle} />}
              </button>
              <button type="button" className="icon-button history__delete" aria-label="Delete" title="Delete" onClick={() => onDelete(item.id)}>
                <Icon name="trash" size={16} />
              </button>
            </li>
          ))}
        </ul>
      )}
    </>
  );
}
