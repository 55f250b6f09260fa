import { Badge } from '../../components/Badge';
import { ConnectLink } from '../../components/ConnectLink';
import { EmptyState } from '../../components/EmptyState';
import { Icon } from '../../components/Icon';
import { Notice, Panel } from '../../components/Panel';
import { PlaceholderCards } from '../../components/PlaceholderCards';
import { useResource } from '../../lib/useResource';
import { loadCalendar, type CalendarEvent } from './api';

const NOT_CONNECTED = { connected: false, needsReconnect: false, events: [] };

/** Only web addresses become Join links: an event's text comes from someone else's calendar. */
function joinAddress(link: string | null | undefined): string | null {
  if (!link) return null;
  try {
    const url = new URL(link);
    return url.protocol === 'https:' || url.protocol === 'http:' ? url.toString() : null;
  } catch {
    return null;
  }
}

function eventTime(start: string): string {
  const date = new Date(start);
  if (Number.isNaN(date.getTime())) return '';
  return date.toLocaleString(undefined, { weekday: 'short', month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' });
}

export function CalendarScreen() {
  const { data, error, loading } = useResource('calendar', loadCalendar);
  if (loading && !data) return <PlaceholderCards count={2} layout="rows" label="Loading your calendar…" />;
  // Without an answer the user can still connect; the line says why nothing else shows.
  const state = data ?? NOT_CONNECTED;
  const ready = state.connected && !state.needsReconnect;

  return (
    <div className="screen-stack">
      {!data && error ? <Notice tone="error">Could not load your calendar. Please refresh and try again.</Notice> : null}
      <Panel
        title="Auto-capture"
        badge={state.connected ? <Badge tone={ready ? 'green' : 'saffron'}>{ready ? 'Connected' : 'Reconnect needed'}</Badge> : undefined}
      >
        <p className="muted">
          Connect Google Calendar so Lumra knows your upcoming meetings. Once connected, the Lumra extension and desktop app can prompt you to capture them
          automatically — no manual start.
        </p>
        {!ready && (
          <div className="calendar__action">
            <ConnectLink provider="google-calendar">{state.connected ? 'Reconnect' : 'Connect Google Calendar'}</ConnectLink>
          </div>
        )}
        <p className="calendar__note">
          Connecting requires Google OAuth credentials on the server. Fully automatic capture also needs extension/ desktop support, which is tracked
          separately.
        </p>
      </Panel>
      {ready && <Upcoming events={state.events} />}
    </div>
  );
}

function Upcoming({ events }: { events: CalendarEvent[] }) {
  if (events.length === 0) {
    return (
      <EmptyState title="No upcoming meetings" icon="calendar">
        Your next calendar events will show up here.
      </EmptyState>
    );
  }
  return (
    <Panel title="Upcoming meetings">
      <ul className="rows">
        {events.map((event) => {
          const join = joinAddress(event.hangoutLink);
          return (
          <li key={event.id} className="item-row">
            <span className="row-icon" aria-hidden="true">
              <Icon name="calendar" size={18} />
            </span>
            <span className="row-text">
              <span className="row-title" dir="auto">
                {event.title}
              </span>
              <span className="row-line">{eventTime(event.start)}</span>
            </span>
            {join && (
              <a className="button button--ghost" href={join} target="_blank" rel="noreferrer">
                Join
              </a>
            )}
          </li>
          );
        })}
      </ul>
    </Panel>
  );
}
