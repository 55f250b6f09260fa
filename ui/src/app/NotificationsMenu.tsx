import { useCallback, useEffect, useRef, useState } from 'react';
import { Icon } from '../components/Icon';
import type { IconName } from '../components/icons';
import { relativeTime } from '../lib/format';
import type { Go } from '../lib/navigation';
import { NetworkError, api } from '../lib/serviceClient';

export interface Notification {
  id: string;
  type: string;
  title: string;
  body?: string;
  createdAt: string;
  read: boolean;
  meetingId?: string;
}

export const NOTIFICATION_POLL_MS = 45_000;

const TONES: Record<string, { icon: IconName; tone: string }> = {
  meeting_ready: { icon: 'check', tone: 'green' },
  meeting_failed: { icon: 'close', tone: 'red' },
  action_item: { icon: 'actions', tone: 'saffron' },
};
const NEUTRAL = { icon: 'bell' as IconName, tone: 'neutral' };

export function badgeText(count: number): string {
  return count > 9 ? '9+' : String(count);
}

export function NotificationsMenu({ go }: { go: Go }) {
  const [items, setItems] = useState<Notification[]>([]);
  const [unread, setUnread] = useState(0);
  const [loaded, setLoaded] = useState(false);
  const [open, setOpen] = useState(false);
  const mounted = useRef(true);
  const root = useRef<HTMLDivElement>(null);

  const load = useCallback(async () => {
    try {
      const body = await api.get<{ items?: unknown; unreadCount?: unknown }>('/api/notifications');
      if (!mounted.current) return;
      setItems(Array.isArray(body.items) ? (body.items as Notification[]) : []);
      setUnread(typeof body.unreadCount === 'number' ? body.unreadCount : 0);
    } catch {
      // the bell keeps its last list
    } finally {
      if (mounted.current) setLoaded(true);
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    void load();
    const timer = window.setInterval(() => void load(), NOTIFICATION_POLL_MS);
    const onFocus = () => void load();
    window.addEventListener('focus', onFocus);
    return () => {
      mounted.current = false;
      window.clearInterval(timer);
      window.removeEventListener('focus', onFocus);
    };
  }, [load]);

  useEffect(() => {
    if (!open) return;
    const onPointer = (event: MouseEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    document.addEventListener('mousedown', onPointer);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onPointer);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);

  const toggle = () => {
    if (!open) void load();
    setOpen(!open);
  };

  const markAllRead = async () => {
    if (unread === 0) return;
    setItems((list) => list.map((n) => ({ ...n, read: true })));
    setUnread(0);
    try {
      const body = await api.post<{ unreadCount?: unknown }>('/api/notifications/read', { all: true });
      if (typeof body.unreadCount === 'number' && mounted.current) setUnread(body.unreadCount);
    } catch (err) {
      // a refusal keeps the local marks; only a lost request makes the true count worth asking again
      if (err instanceof NetworkError) void load();
    }
  };

  const openRow = (n: Notification) => {
    setOpen(false);
    if (!n.read) {
      setItems((list) => list.map((item) => (item.id === n.id ? { ...item, read: true } : item)));
      setUnread((count) => Math.max(0, count - 1));
      api.post('/api/notifications/read', { ids: [n.id] }).catch(() => undefined);
    }
    if (n.meetingId) go('vault', { meeting: n.meetingId });
    else if (n.type === 'action_item') go('actions');
    else go('vault');
  };

  const label = unread > 0 ? `Notifications, ${unread} unread` : 'Notifications';

  return (
    <div className="notifications" ref={root}>
      <button type="button" className="icon-button bell" title="Notifications" aria-label={label} aria-expanded={open} aria-haspopup="true" onClick={toggle}>
        <Icon name="bell" />
        {unread > 0 && (
          <span className="badge badge--count" aria-hidden="true">
            {badgeText(unread)}
          </span>
        )}
      </button>
      {open && (
        <section className="notifications__panel" aria-labelledby="notifications-heading">
          <header className="notifications__head">
            <h2 id="notifications-heading">Notifications</h2>
            <button type="button" className="link-button" disabled={unread === 0} onClick={() => void markAllRead()}>
              Mark all read
            </button>
          </header>
          {!loaded ? (
            <p className="notifications__status">Loading…</p>
          ) : items.length === 0 ? (
            <div className="notifications__empty">
              <span className="notifications__empty-icon">
                <Icon name="check" />
              </span>
              <h3>You're all caught up</h3>
              <p>New recaps and action items will show up here.</p>
            </div>
          ) : (
            <ul className="notifications__list">
              {items.map((n) => {
                const style = TONES[n.type] ?? NEUTRAL;
                return (
                  <li key={n.id} className="rise-in">
                    <button type="button" className="notification" data-unread={!n.read} data-tone={style.tone} onClick={() => openRow(n)}>
                      <span className="notification__icon">
                        <Icon name={style.icon} size={16} />
                      </span>
                      <span className="notification__text">
                        <span className="notification__title">
                          <span dir="auto">{n.title}</span>
                          {!n.read && <span className="unread-dot" aria-label="unread" />}
                        </span>
                        {n.body && (
                          <span className="notification__body" dir="auto">
                            {n.body}
                          </span>
                        )}
                        <span className="notification__time">{relativeTime(n.createdAt)}</span>
                      </span>
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
        </section>
      )}
    </div>
  );
}
