import type { App } from '../app.js';
import { HttpError, Router, readJson, sendJson } from '../http.js';
import { storedInsights, storedSummary } from '../meetingModel.js';
import type { MeetingRow } from '../stores/meetingStore.js';
import { dayOf, keywords, matchMeetings } from '../wordMatch.js';

// Cross-meeting reports built only from what is stored: counts and dates, the stored topics, the
// real action items and the stored sentiments. Decisions and risks would need understanding, so
// they stay empty rather than invented.

const RECENT_COUNT = 10;
const MAX_THEMES = 10;
const DATE = /^\d{4}-\d{2}-\d{2}$/;

interface Report {
  title: string;
  overview: string;
  themes: Array<{ label: string; detail: string }>;
  decisions: string[];
  openCommitments: Array<{ task: string; owner: string | null }>;
  doneCommitments: Array<{ task: string; owner: string | null }>;
  risks: string[];
  sentimentTrend: string;
}

function date(value: unknown, key: string): string | null {
  if (value === undefined || value === null || value === '') return null;
  if (typeof value !== 'string' || !DATE.test(value) || Number.isNaN(Date.parse(`${value}T00:00:00Z`))) {
    throw new HttpError(400, `${key} must be a date as year-month-day.`);
  }
  return value;
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export function buildReport(title: string, rows: MeetingRow[]): Report {
  const byDate = [...rows].sort((a, b) => a.created_at.localeCompare(b.created_at));
  const summaries = byDate.map((row) => storedSummary(row.summary));
  const items = summaries.flatMap((s) => s?.actionItems ?? []);
  const topics = new Map<string, { label: string; meetings: number; mentions: number }>();
  for (const row of byDate) {
    for (const topic of storedInsights(row.insights)?.topics ?? []) {
      if (typeof topic?.label !== 'string' || !topic.label.trim()) continue;
      const key = topic.label.trim().toLowerCase();
      const entry = topics.get(key) ?? { label: topic.label.trim(), meetings: 0, mentions: 0 };
      entry.meetings += 1;
      entry.mentions += Number(topic.mentions) || 1;
      topics.set(key, entry);
    }
  }
  const sentiments = byDate
    .map((row, i) => ({ day: dayOf(row.created_at), sentiment: summaries[i]?.sentiment.trim() ?? '' }))
    .filter((s) => s.sentiment);
  const first = dayOf(byDate[0]!.created_at);
  const last = dayOf(byDate[byDate.length - 1]!.created_at);
  return {
    title,
    overview:
      `Local stand-in (no AI): ${plural(rows.length, 'meeting')} ${first === last ? `on ${first}` : `from ${first} to ${last}`}, ` +
      `${summaries.filter(Boolean).length} with a summary and ${plural(items.length, 'action item')}. ` +
      'Themes are the topics stored on the meetings and commitments their action items; decisions and risks are not inferred.',
    themes: [...topics.values()]
      .sort((a, b) => b.meetings - a.meetings || b.mentions - a.mentions)
      .slice(0, MAX_THEMES)
      .map((t) => ({ label: t.label, detail: `Stored as a topic of ${plural(t.meetings, 'meeting')} (${plural(t.mentions, 'mention')}).` })),
    decisions: [],
    openCommitments: items.filter((i) => !i.completed).map(({ task, owner }) => ({ task, owner })),
    doneCommitments: items.filter((i) => i.completed).map(({ task, owner }) => ({ task, owner })),
    risks: [],
    sentimentTrend: sentiments.length
      ? sentiments.map((s) => `${s.day} ${s.sentiment}`).join(' → ')
      : 'No sentiment is stored for these meetings.',
  };
}

export function addReportRoutes(router: Router, app: App): void {
  const userMeetings = (userId: string) => app.meetings.all(userId);

  router.add('POST', '/api/reports', async ({ req, res, userId }) => {
    const body = await readJson(req);
    let rows: MeetingRow[];
    let scope: string;
    let title: string;
    if (body.topic !== undefined) {
      const topic = typeof body.topic === 'string' ? body.topic.trim() : '';
      if (!topic || topic.length > 200) throw new HttpError(400, 'Give a topic of at most 200 characters.');
      rows = matchMeetings(userMeetings(userId), keywords(topic)).map((m) => m.row);
      if (rows.length === 0) throw new HttpError(422, `None of your meetings mention “${topic}”.`);
      scope = `Topic: ${topic}`;
      title = `Report on ${topic}`;
    } else if (body.from !== undefined || body.to !== undefined) {
      const from = date(body.from, 'from');
      const to = date(body.to, 'to');
      if (from && to && from > to) throw new HttpError(400, 'The range starts after it ends.');
      rows = userMeetings(userId).filter((row) => (!from || dayOf(row.created_at) >= from) && (!to || dayOf(row.created_at) <= to));
      if (rows.length === 0) throw new HttpError(422, 'You have no meetings in that date range.');
      scope = from && to ? `${from} to ${to}` : from ? `Since ${from}` : `Until ${to}`;
      title = `Meetings ${scope.charAt(0).toLowerCase()}${scope.slice(1)}`;
    } else {
      rows = userMeetings(userId).slice(0, RECENT_COUNT);
      if (rows.length === 0) throw new HttpError(422, 'You have no meetings to report on yet.');
      scope = 'Recent meetings';
      title = 'Your recent meetings';
    }
    const report = buildReport(title, rows);
    const sources = rows.map((row) => ({ meetingId: row.id, title: row.title ?? 'Untitled meeting' }));
    // Saved with the scope line the interface shows: the scope and the number of meetings.
    const reportId = app.reports.save(userId, { title: report.title, scope: `${scope} · ${plural(rows.length, 'meeting')}`, report, sources, at: app.clock.iso() });
    sendJson(res, 200, { report, sources, scope, reportId });
  });

  router.add('GET', '/api/reports/saved', ({ res, userId }) => {
    sendJson(res, 200, { reports: app.reports.list(userId) });
  });

  router.add('GET', '/api/reports/saved/:id', ({ res, params, userId }) => {
    const saved = app.reports.find(params.id!, userId);
    if (!saved) throw new HttpError(404, 'That report does not exist.');
    sendJson(res, 200, { saved });
  });

  router.add('DELETE', '/api/reports/saved/:id', ({ res, params, userId }) => {
    if (!app.reports.delete(params.id!, userId)) throw new HttpError(404, 'That report does not exist.');
    sendJson(res, 200, { ok: true });
  });
}
