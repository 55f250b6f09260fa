import { BarList, ColumnChart, type BarRow } from '../../components/Charts';
import { CountUp } from '../../components/CountUp';
import { EmptyState } from '../../components/EmptyState';
import { Figure, Panel } from '../../components/Panel';
import { PlaceholderCards } from '../../components/PlaceholderCards';
import { WEEKLY_MINIMUM, languageName, sharePercent, shortDay, weeklySeries, type ActivityReport } from '../../lib/activity';
import { formatDuration } from '../../lib/format';
import { useResource } from '../../lib/useResource';
import { loadActivity } from './api';

const sum = (values: number[]) => values.reduce((a, b) => a + b, 0);

/** A breakdown's rows, largest first, each as its share of the group. */
function shareRows(counts: Record<string, number>, name: (key: string) => string): BarRow[] {
  const total = sum(Object.values(counts));
  return Object.entries(counts)
    .sort((a, b) => b[1] - a[1])
    .map(([key, n]) => ({ name: name(key), value: String(n), percent: sharePercent(n, total) }));
}

function sentimentTone(name: string): BarRow['tone'] {
  const lower = name.toLowerCase();
  if (lower.startsWith('pos')) return 'green';
  if (lower.startsWith('neg')) return 'coral';
  return 'saffron';
}

export function AnalyticsScreen() {
  const { data, error, loading } = useResource('analytics', loadActivity);
  if (!data) {
    if (loading || !error) return <PlaceholderCards count={4} label="Loading analytics…" />;
    return (
      <EmptyState title="Could not load analytics" icon="analytics" tone="warning">
        Please refresh and try again.
      </EmptyState>
    );
  }
  if (data.totals.meetings === 0) {
    return (
      <EmptyState title="No analytics yet" icon="analytics">
        Record your first meeting and trends will appear here.
      </EmptyState>
    );
  }
  return <Report report={data} />;
}

function Report({ report }: { report: ActivityReport }) {
  const weeks = weeklySeries(report.weeklyMeetings);
  const groups = [
    { title: 'By platform', counts: report.byPlatform, name: (key: string) => key.replaceAll('-', ' ') },
    { title: 'By source', counts: report.bySource, name: (key: string) => key },
    { title: 'By language', counts: report.byLanguage, name: languageName },
  ].filter((group) => sum(Object.values(group.counts)) > 0);
  const topMeetings = Math.max(0, ...report.topics.map((t) => t.meetings));
  const sentiment = Object.entries(report.bySentiment);
  const sentimentTotal = sum(sentiment.map(([, n]) => n));
  const topSeconds = Math.max(0, ...report.talkTime.map((t) => t.seconds));

  return (
    <div className="screen-stack">
      <div className="figures">
        <Figure label="Total meetings" value={<CountUp value={report.totals.meetings} />} line="Captured to date" />
        <Figure label="Total recorded" value={formatDuration(report.totals.durationSeconds) || '—'} line="Across all calls" />
        <Figure label="This month" value={`${Math.round(report.currentMonth.minutesTranscribed)} min`} line="Transcribed" />
        <Figure label="Summaries" value={report.currentMonth.summariesGenerated} line="This month" />
      </div>

      <Panel title="Meetings per week" note="Last 8 weeks">
        <ColumnChart
          label="Meetings per week"
          points={weeks}
          labels={weeks.map((w) => shortDay(w.key))}
          titles={weeks.map((w) => `${shortDay(w.key)}: ${w.count} ${w.count === 1 ? 'meeting' : 'meetings'}`)}
          minimum={WEEKLY_MINIMUM}
        />
      </Panel>

      {groups.length > 0 && (
        <Panel title="Breakdown">
          <div className="panel-grid">
            {groups.map((group) => (
              <div key={group.title}>
                <h3 className="breakdown__title">{group.title}</h3>
                <BarList label={group.title} rows={shareRows(group.counts, group.name)} />
              </div>
            ))}
          </div>
        </Panel>
      )}

      {report.topics.length > 0 && (
        <Panel title="Trending topics" note="Across your meetings">
          <BarList
            label="Trending topics"
            rows={report.topics.map((t) => ({ name: t.label, value: String(t.meetings), percent: sharePercent(t.meetings, topMeetings) }))}
          />
        </Panel>
      )}

      {sentimentTotal > 0 && (
        <Panel title="Meeting sentiment" note="By tone">
          <BarList
            label="Meeting sentiment"
            rows={sentiment.map(([tone, n]) => ({ name: tone, value: String(n), percent: sharePercent(n, sentimentTotal), tone: sentimentTone(tone) }))}
          />
        </Panel>
      )}

      <Panel title="Talk time by speaker" note="Where speakers are named">
        {report.talkTime.length === 0 ? (
          <p className="muted">
            Talk-time appears once meetings have named speakers. Add speaker names while editing a transcript, and it will populate here.
          </p>
        ) : (
          <BarList
            label="Talk time by speaker"
            rows={report.talkTime.map((t) => ({ name: t.speaker, value: formatDuration(t.seconds) || '0 min', percent: sharePercent(t.seconds, topSeconds) }))}
          />
        )}
      </Panel>
    </div>
  );
}
