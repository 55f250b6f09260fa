import { check, SendRequest, type InsightsReply, type MeetingList } from '@lumra/contracts';
import { EMAIL_PATTERN, preferencesOf } from '../accounts.js';
import type { App } from '../app.js';
import type { BlobStore } from '../blobStore.js';
import { HttpError, Router, readJson, sendJson, text, valid } from '../http.js';
import { computeInsights } from '../insights.js';
import { emptySummary, meetingTitle, mergeSummary, parseTranscript, storedInsights, storedSummary, storedTranscript } from '../meetingModel.js';
import { deleteMeeting, ownMeeting } from '../meetings.js';
import { meetingDetail, meetingJson } from '../meetingViews.js';
import { escapeHtml } from '../pages.js';
import { parseSummary, summaryText, withoutLeadingElement } from '../summaryModel.js';

const DEFAULT_PAGE = 50;
const MAX_PAGE = 100;
const MAX_SEARCH_TERMS = 12;
const MAX_RECIPIENTS = 20;
const SOURCE_PATTERN = /^[a-z][a-z0-9-]{0,39}$/;
const TEMPLATES: Record<string, string> = {
  general: 'General',
  sales: 'Sales call',
  'one-on-one': '1:1 / Check-in',
  standup: 'Standup',
  interview: 'Interview',
  client: 'Client meeting',
};
const MAX_PROMPT = 4000;
// The note a regeneration puts first (a paragraph with this attribute); a later regeneration replaces it
// rather than stacking another.
const NOTE_ATTRIBUTE = 'data-standin-note';

function regenerateNote(asked: string): string {
  return (
    `<p ${NOTE_ATTRIBUTE}="">Lumra’s local stand-in does not summarise, so it could not rewrite this summary ${escapeHtml(asked)}. ` +
    'The summary below is kept as it was.</p>'
  );
}

function whole(url: URL, key: string, fallback: number, min: number): number {
  const raw = url.searchParams.get(key);
  if (raw === null || raw === '') return fallback;
  // Beyond the safe integers a number loses its digits and the database refuses it.
  if (!/^\d+$/.test(raw) || !Number.isSafeInteger(Number(raw)) || Number(raw) < min) {
    throw new HttpError(400, `${key} must be a whole number of at least ${min}.`);
  }
  return Number(raw);
}

function optionalName(body: Record<string, unknown>, key: string): string | null {
  const value = body[key];
  if (value === undefined || value === null || value === '') return null;
  if (typeof value !== 'string' || !SOURCE_PATTERN.test(value.trim())) throw new HttpError(400, `${key} must be a short lower-case name.`);
  return value.trim();
}

export function addMeetingRoutes(router: Router, app: App, blobs: BlobStore): void {
  router.add('POST', '/api/meetings', async ({ req, res, userId }) => {
    const body = await readJson(req);
    const manual = body.manual === true;
    const source = optionalName(body, 'source');
    const platform = optionalName(body, 'platform');
    if (!source) throw new HttpError(400, 'A meeting needs a source.');
    if (!platform && !manual) throw new HttpError(400, 'A recorded meeting needs a platform.');
    const title = body.title === undefined || body.title === null ? null : meetingTitle(body.title);
    const language = String(preferencesOf(app.accounts.byId(userId)?.preferences ?? '{}').language);
    const row = app.meetings.create(userId, { title, source, platform, manual, language, status: manual ? 'ready' : 'uploading' });
    sendJson(res, 200, { meeting: meetingJson(row) });
  });

  // Newest first, ties broken by id so pages never overlap; every search word must appear in the
  // title, the summary's text or the transcript. The stand-in matches words; it has no meaning search.
  router.add('GET', '/api/meetings', ({ res, url, userId }) => {
    const limit = Math.min(MAX_PAGE, whole(url, 'limit', DEFAULT_PAGE, 1));
    const offset = whole(url, 'offset', 0, 0);
    const terms = (url.searchParams.get('q') ?? '').toLowerCase().split(/\s+/).filter(Boolean).slice(0, MAX_SEARCH_TERMS);
    sendJson(res, 200, { meetings: app.meetings.page(userId, terms, limit, offset).map(meetingJson) } satisfies MeetingList);
  });

  router.add('GET', '/api/meetings/:id', ({ res, params, userId }) => {
    sendJson(res, 200, meetingDetail(ownMeeting(app, params.id!, userId)));
  });

  // Each of title, summary and transcript changes only when sent; a summary merges key by key.
  router.add('PATCH', '/api/meetings/:id', async ({ req, res, params, userId }) => {
    const row = ownMeeting(app, params.id!, userId);
    const body = await readJson(req);
    if (body.title === undefined && body.summary === undefined && body.transcript === undefined) {
      throw new HttpError(400, 'Send a title, a summary or a transcript to change.');
    }
    const title = body.title === undefined ? undefined : meetingTitle(body.title);
    const summary = body.summary === undefined ? undefined : mergeSummary(storedSummary(row.summary), body.summary, title ?? row.title);
    const transcript = body.transcript === undefined ? undefined : parseTranscript(body.transcript);
    // Speaker figures follow an edited transcript; insights never computed stay absent.
    const stored = storedInsights(row.insights);
    const insights = transcript && stored ? computeInsights(transcript, stored) : undefined;
    sendJson(res, 200, meetingDetail(app.meetings.saveContent(row, { title, summary, transcript, insights })));
  });

  router.add('DELETE', '/api/meetings/:id', ({ res, params, userId }) => {
    deleteMeeting(app, blobs, ownMeeting(app, params.id!, userId));
    sendJson(res, 200, { ok: true });
  });

  router.add('POST', '/api/meetings/:id/insights', ({ res, params, userId }) => {
    const row = ownMeeting(app, params.id!, userId);
    const insights = computeInsights(storedTranscript(row.transcript), storedInsights(row.insights));
    app.meetings.saveContent(row, { insights });
    sendJson(res, 200, { insights } satisfies InsightsReply);
  });

  // The stand-in cannot summarise: it says which template was asked for and keeps the summary,
  // its action items and drafts as they were.
  router.add('POST', '/api/meetings/:id/regenerate', async ({ req, res, params, userId }) => {
    const row = ownMeeting(app, params.id!, userId);
    const body = await readJson(req);
    let asked: string;
    if (body.customPrompt !== undefined) {
      const prompt = typeof body.customPrompt === 'string' ? body.customPrompt.trim() : '';
      if (!prompt || prompt.length > MAX_PROMPT) throw new HttpError(400, `Describe the summary you want in 1 to ${MAX_PROMPT} characters.`);
      asked = `with your own instructions (“${prompt.slice(0, 80)}${prompt.length > 80 ? '…' : ''}”)`;
    } else {
      const template = text(body, 'template');
      if (!Object.hasOwn(TEMPLATES, template)) throw new HttpError(400, 'Choose one of the summary templates.');
      asked = `with the “${TEMPLATES[template]}” template`;
    }
    if (!storedTranscript(row.transcript)?.segments.length) throw new HttpError(422, 'This meeting has no transcript to summarise.');
    const summary = storedSummary(row.summary) ?? emptySummary(row.title);
    const earlier = withoutLeadingElement(summary.summaryHtml, (tag, attributes) => tag === 'p' && NOTE_ATTRIBUTE in attributes);
    summary.summaryHtml = regenerateNote(asked) + earlier;
    app.meetings.saveContent(row, { summary });
    sendJson(res, 200, { summary });
  });

  // Writes the message to the log and the outbox; the stand-in sends no e-mail.
  router.add('POST', '/api/meetings/:id/send', async ({ req, res, params, userId }) => {
    const row = ownMeeting(app, params.id!, userId);
    const { to } = valid(check(SendRequest, await readJson(req)));
    if (to.length > MAX_RECIPIENTS) throw new HttpError(400, `Send to at most ${MAX_RECIPIENTS} addresses at once.`);
    const recipients = to.map((address) => (typeof address === 'string' ? address.trim() : ''));
    const wrong = recipients.find((address) => !EMAIL_PATTERN.test(address) || address.length > 254);
    if (wrong !== undefined) throw new HttpError(400, `“${wrong.slice(0, 80)}” is not an email address.`);
    const summary = storedSummary(row.summary);
    const subject = `Meeting notes: ${row.title ?? summary?.title ?? 'Untitled meeting'}`;
    const message = summary?.followupDrafts.email.trim() || summaryText(parseSummary(summary?.summaryHtml ?? '')) || 'This meeting has no summary yet.';
    const id = app.outbox.add(userId, { meetingId: row.id, channel: 'email', recipients, subject, body: message, at: app.clock.iso() });
    app.log(`[outbox] email to ${recipients.join(', ')}: "${subject}" (not sent: the stand-in sends no e-mail)`);
    sendJson(res, 200, { ok: true, outboxId: id, delivered: false });
  });
}
