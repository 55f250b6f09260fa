import { Badge } from '../../components/Badge';
import { ColumnChart } from '../../components/Charts';
import { CountUp } from '../../components/CountUp';
import { CutText } from '../../components/CutText';
import { EmptyState } from '../../components/EmptyState';
import { Icon } from '../../components/Icon';
import { Figure, Notice, Panel } from '../../components/Panel';
import { PlaceholderCards } from '../../components/PlaceholderCards';
import { DAILY_MINIMUM, dailySeries, dayLabels, shortDay, weeklySeries, type ActivityReport } from '../../lib/activity';
import { formatDate, formatDuration } from '../../lib/format';
import type { MeetingListItem } from '../../lib/meetingList';
import type { Go } from '../../lib/navigation';
import { useResource } from '../../lib/useResource';
import { loadActivity, loadOpenItems, loadRecentMeetings, type OpenItem } from './api';
import './overview.css';

const SHOWN_ITEMS = 4;

interface Overview {
  /** null where that load failed: a failure must not read as an empty account. */
  activity: ActivityReport | null;
  meetings: MeetingListItem[] | null;
  items: OpenItem[] | null;
}

async function loadOverview(signal: AbortSignal): Promise<Overview> {
  const [activity, meetings, items] = await Promise.allSettled([loadActivity(signal), loadRecentMeetings(signal), loadOpenItems(signal)]);
  const value = <T,>(result: PromiseSettledResult<T>) => (result.status === 'fulfilled' ? result.value : null);
  return { activity: value(activity), meetings: value(meetings), items: value(items) };
}

export function OverviewScreen({ displayName, go }: { displayName: string | null; go: Go }) {
  const { data } = useResource('overview', loadOverview);
  if (!data) return <PlaceholderCards count={6} label="Loading your overview…" />;

  const { activity, meetings, items } = data;
  if (!activity && !meetings) {
    return <Notice tone="error">Could not load your overview. Please refresh and try again.</Notice>;
  }
  if (activity?.totals.meetings === 0 && meetings?.length === 0) {
    return (
      <EmptyState
        title="No meetings yet"
        icon="record"
        action={
          <button type="button" className="button button--primary" onClick={() => go('devices')}>
            Connect a device
          </button>
        }
      >
        Record your first meeting with the Lumra Chrome extension or desktop app. Your summary, action items, and follow-up drafts will land here
        automatically.
      </EmptyState>
    );
  }

  const thisWeek = activity ? (weeklySeries(activity.weeklyMeetings).at(-1)?.count ?? 0) : 0;
  const open = items ?? [];
  const meetingsWithItems = new Set(open.map((item) => item.meetingId)).size;

  return (
    <div className="screen-stack overview">
      <div className="overview__greeting">
        <h2>{displayName ? `Welcome back, ${displayName}` : 'Welcome back'}</h2>
        <p>Here's what's happening across your meeting vault.</p>
      </div>
      {(!activity || !meetings || !items) && <Notice tone="error">Part of your overview could not be loaded. Please refresh and try again.</Notice>}

      <div className="figures">
        <Figure
          label="Meetings"
          value={activity ? <CountUp value={activity.totals.meetings} /> : '—'}
          line={
            <>
              <span>Total captured</span>
              {thisWeek > 0 && <Badge tone="green">+{thisWeek} this wk</Badge>}
            </>
          }
        />
        <Figure label="Recorded" value={activity ? formatDuration(activity.totals.durationSeconds) || '0 min' : '—'} line="Across all calls" />
        <Figure
          label="Open actions"
          value={items ? open.length : '—'}
          line={items ? (open.length === 0 ? 'All caught up' : `Across ${meetingsWithItems} meetings`) : ''}
        />
      </div>

      <div className="panel-grid">
        <Panel
          title="Recent meetings"
          action={
            <button type="button" className="link-button" onClick={() => go('vault')}>
              View all
            </button>
          }
        >
          <RecentMeetings meetings={meetings ?? []} go={go} />
        </Panel>
        <Panel
          title="Open actions"
          action={
            open.length > 0 && (
              <button type="button" className="link-button" onClick={() => go('actions')}>
                See all
              </button>
            )
          }
        >
          <OpenActions items={open} go={go} />
        </Panel>
      </div>

      {activity && activity.totals.meetings > 0 && (
        <Panel
          title="Activity · last 14 days"
          action={
            <button type="button" className="link-button" onClick={() => go('analytics')}>
              Full analytics
            </button>
          }
        >
          <DailyChart activity={activity} />
        </Panel>
      )}
    </div>
  );
}

function StatusBadge({ status }: { status: string }) {
  if (status === 'ready') return null;
  if (status === 'failed') return <Badge tone="red">Failed</Badge>;
  return (
    <Badge tone="saffron">
      <span className="status-dot" aria-hidden="true" />
      {status}
    </Badge>
  );
}

function meetingLine(meeting: MeetingListItem): string {
  const parts = [formatDate(meeting.createdAt)];
  const where = meeting.platform || meeting.source;
  if (where) parts.push(where);
  const duration = formatDuration(meeting.durationSeconds);
  if (duration) parts.push(duration);
  return parts.filter(Boolean).join(' · ');
}

function RecentMeetings({ meetings, go }: { meetings: MeetingListItem[]; go: Go }) {
  if (meetings.length === 0) return <p className="muted">No meetings yet.</p>;
  return (
    <ul className="rows">
      {meetings.map((meeting) => (
        <li key={meeting.id}>
          <button type="button" className="row-button" onClick={() => go('vault', { meeting: meeting.id })}>
            <span className="row-icon" aria-hidden="true">
              <Icon name={meeting.status === 'ready' ? 'vault' : 'clock'} size={18} />
            </span>
            <span className="row-text">
              <CutText className="row-title" lines={1} text={meeting.title || 'Untitled meeting'} />
              <span className="row-line">{meetingLine(meeting)}</span>
            </span>
            <StatusBadge status={meeting.status} />
          </button>
        </li>
      ))}
    </ul>
  );
}

function OpenActions({ items, go }: { items: OpenItem[]; go: Go }) {
  if (items.length === 0) return <p className="muted">No open action items — you're all caught up.</p>;
  return (
    <ul className="rows">
      {items.slice(0, SHOWN_ITEMS).map((item) => (
        <li key={item.id}>
          <button type="button" className="row-button" onClick={() => go('vault', { meeting: item.meetingId })}>
            <span className="row-icon" aria-hidden="true">
              <Icon name="actions" size={18} />
            </span>
            <span className="row-text">
              <CutText className="row-title" lines={1} text={item.task} />
              <span className="row-line">
                {item.owner && (
                  <>
                    <bdi>{item.owner}</bdi> ·{' '}
                  </>
                )}
                <bdi>{item.meetingTitle || 'Untitled meeting'}</bdi>
              </span>
            </span>
          </button>
        </li>
      ))}
    </ul>
  );
}

function DailyChart({ activity }: { activity: ActivityReport }) {
  const days = dailySeries(activity.dailyMeetings);
  return (
    <ColumnChart
      label="Meetings per day"
      points={days}
      labels={dayLabels(days)}
      titles={days.map((d) => `${shortDay(d.key)}: ${d.count}`)}
      minimum={DAILY_MINIMUM}
    />
  );
}
