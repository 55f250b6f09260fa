import type { ActivityReport } from '@lumra/contracts';
import type { App } from '../app.js';
import { Router, sendJson } from '../http.js';
import { storedInsights, storedSummary, storedTranscript } from '../meetingModel.js';
import type { MeetingRow } from '../stores/meetingStore.js';
import { isStandinSummary } from '../recordingAnalysis.js';
import { UNTRANSCRIBED } from '../insights.js';

// Figures over the stored meetings. Days are UTC dates and weeks start on Monday (UTC); "now" is the
// service's clock, which tests pin. Only what is stored is counted: minutes count as transcribed when
// a transcript has real text, and summaries as generated when someone other than the stand-in wrote them.

const DAY_MS = 86_400_000;
const DAYS = 14;
const WEEKS = 8;
const TOP = 10;

const dayKey = (ms: number) => new Date(ms).toISOString().slice(0, 10);

function mondayOf(ms: number): number {
  const day = Math.floor(ms / DAY_MS) * DAY_MS;
  const weekday = (new Date(day).getUTCDay() + 6) % 7; // Monday 0 … Sunday 6
  return day - weekday * DAY_MS;
}

function increment(counts: Record<string, number>, key: string | null | undefined, by = 1): void {
  if (!key) return;
  counts[key] = (counts[key] ?? 0) + by;
}

/** The largest counts first (ties by name), at most TOP of them. */
function top(counts: Map<string, number>): Array<[string, number]> {
  return [...counts.entries()].sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0])).slice(0, TOP);
}

export function analyticsOf(rows: MeetingRow[], now: Date): ActivityReport {
  const today = Math.floor(now.getTime() / DAY_MS) * DAY_MS;
  const firstDay = today - (DAYS - 1) * DAY_MS;
  const thisMonday = mondayOf(now.getTime());
  const firstMonday = thisMonday - (WEEKS - 1) * 7 * DAY_MS;
  const month = now.toISOString().slice(0, 7);
  const daily: Record<string, number> = {};
  const weekly: Record<string, number> = {};
  const byPlatform: Record<string, number> = {};
  const bySource: Record<string, number> = {};
  const byLanguage: Record<string, number> = {};
  const bySentiment: Record<string, number> = {};
  const talk = new Map<string, number>();
  const topics = new Map<string, number>();
  let durationSeconds = 0;
  let transcribedSeconds = 0;
  let summariesGenerated = 0;
  for (const row of rows) {
    const created = Date.parse(row.created_at);
    const summary = storedSummary(row.summary);
    const transcript = storedTranscript(row.transcript);
    durationSeconds += row.duration_seconds ?? 0;
    if (created >= firstDay && created < today + DAY_MS) increment(daily, dayKey(created));
    if (created >= firstMonday && created < thisMonday + 7 * DAY_MS) increment(weekly, dayKey(mondayOf(created)));
    increment(byPlatform, row.platform);
    increment(bySource, row.source);
    increment(byLanguage, row.language?.toLowerCase());
    increment(bySentiment, summary?.sentiment.trim().toLowerCase());
    if (row.created_at.startsWith(month)) {
      if (transcript?.segments.some((s) => s.text.trim() && s.text !== UNTRANSCRIBED)) transcribedSeconds += row.duration_seconds ?? 0;
      if (summary?.summaryHtml.trim() && !isStandinSummary(summary.summaryHtml)) summariesGenerated += 1;
    }
    for (const segment of transcript?.segments ?? []) {
      if (segment.speaker) talk.set(segment.speaker, (talk.get(segment.speaker) ?? 0) + (segment.endMs - segment.startMs) / 1000);
    }
    const labels = new Set((storedInsights(row.insights)?.topics ?? []).map((t) => (typeof t?.label === 'string' ? t.label.trim() : '')).filter(Boolean));
    for (const label of labels) topics.set(label, (topics.get(label) ?? 0) + 1);
  }
  return {
    totals: { meetings: rows.length, durationSeconds: Math.round(durationSeconds) },
    weeklyMeetings: Object.entries(weekly).sort().map(([week, count]) => ({ week, count })),
    dailyMeetings: Object.entries(daily).sort().map(([day, count]) => ({ day, count })),
    currentMonth: { minutesTranscribed: Math.round((transcribedSeconds / 60) * 10) / 10, summariesGenerated },
    byPlatform,
    bySource,
    byLanguage,
    bySentiment,
    talkTime: top(talk).map(([speaker, seconds]) => ({ speaker, seconds: Math.round(seconds) })),
    topics: top(topics).map(([label, meetings]) => ({ label, meetings })),
  };
}

export function addAnalyticsRoutes(router: Router, app: App): void {
  router.add('GET', '/api/analytics', ({ res, userId }) => {
    sendJson(res, 200, analyticsOf(app.meetings.all(userId), app.clock.now()));
  });
}
