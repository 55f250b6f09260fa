import type * as contracts from '@lumra/contracts';
import { DRAFT_CHANNELS } from '@lumra/contracts';
import { HttpError } from './http.js';
import { randomId } from './secrets.js';
import { parseSummary, summaryText } from './summaryModel.js';

// The shapes a meeting's summary, transcript and insights are stored and served in, and the checks
// that every write goes through.

// Stored, every part is there: the types are the shapes of the contract that the interface reads, made whole.
export type ActionItem = Required<contracts.ActionItem>;
export type FollowupDrafts = Required<contracts.FollowupDrafts>;

export interface Summary extends Required<Omit<contracts.Summary, 'actionItems' | 'followupDrafts'>> {
  actionItems: ActionItem[];
  followupDrafts: FollowupDrafts;
}

export type Segment = contracts.Segment;

export interface Transcript {
  segments: Segment[];
}

export type SpeakerInsight = Required<contracts.SpeakerInsight>;

/** Every key present. */
type Whole<T> = { [K in keyof T]-?: NonNullable<T[K]> };

export type Insights = Omit<Whole<contracts.Insights>, 'speakerInsights' | 'conversation'> & {
  speakerInsights: SpeakerInsight[];
  conversation: { totalSpeakers: number };
};

const MAX_TITLE = 200;
const MAX_HTML = 200_000;
const MAX_TEXT = 10_000;
const MAX_ITEMS = 500;
const MAX_SEGMENTS = 20_000;
const MAX_ID = 64;

function bad(message: string): never {
  throw new HttpError(400, message);
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function boundedText(value: unknown, what: string, max: number): string {
  if (typeof value !== 'string') bad(`${what} must be text.`);
  if (value.length > max) bad(`${what} is too long (at most ${max} characters).`);
  return value;
}

function nonNegative(value: unknown, what: string): number {
  if (typeof value !== 'number' || !Number.isFinite(value) || value < 0) bad(`${what} must be a number of milliseconds, not negative.`);
  return Math.round(value);
}

export function newItemId(): string {
  return randomId('ai');
}

export function emptySummary(title: string | null): Summary {
  return {
    title: title ?? '',
    summaryHtml: '',
    actionItems: [],
    followupDrafts: { email: '', whatsapp: '', slack: '' },
    sentiment: '',
  };
}

export function meetingTitle(value: unknown): string | null {
  return boundedText(value, 'The title', MAX_TITLE).trim() || null;
}

function parseActionItems(value: unknown): ActionItem[] {
  if (!Array.isArray(value)) bad('actionItems must be a list.');
  if (value.length > MAX_ITEMS) bad(`A meeting holds at most ${MAX_ITEMS} action items.`);
  const seen = new Set<string>();
  return value.map((raw, i) => {
    if (!isObject(raw)) bad(`Action item ${i + 1} must be an object.`);
    const task = boundedText(raw.task, `The task of action item ${i + 1}`, MAX_TEXT);
    if (raw.owner !== null && raw.owner !== undefined && typeof raw.owner !== 'string') bad(`The owner of action item ${i + 1} must be text or null.`);
    if (raw.completed !== undefined && typeof raw.completed !== 'boolean') bad(`completed of action item ${i + 1} must be true or false.`);
    let id = raw.id;
    if (id !== undefined && id !== null && (typeof id !== 'string' || id.length === 0 || id.length > MAX_ID)) {
      bad(`The id of action item ${i + 1} must be short text.`);
    }
    // Ids are how clients tell items apart: a missing or repeated one gets a fresh id.
    if (typeof id !== 'string' || seen.has(id)) id = newItemId();
    seen.add(id as string);
    const owner = typeof raw.owner === 'string' ? raw.owner.slice(0, MAX_TEXT).trim() || null : null;
    return { id: id as string, task, owner, completed: raw.completed === true };
  });
}

/**
 * Applies a summary update onto the stored summary: only the keys the update carries change, so a
 * list of ticked items alone keeps the HTML, title, drafts and sentiment.
 */
export function mergeSummary(stored: Summary | null, update: unknown, meetingTitleNow: string | null): Summary {
  if (!isObject(update)) bad('summary must be an object.');
  const next: Summary = stored ? { ...stored, followupDrafts: { ...stored.followupDrafts } } : emptySummary(meetingTitleNow);
  if (update.title !== undefined) next.title = boundedText(update.title, 'The summary title', MAX_TITLE);
  if (update.summaryHtml !== undefined) next.summaryHtml = boundedText(update.summaryHtml, 'summaryHtml', MAX_HTML);
  if (update.sentiment !== undefined) next.sentiment = boundedText(update.sentiment, 'sentiment', 40);
  if (update.actionItems !== undefined) next.actionItems = parseActionItems(update.actionItems);
  if (update.followupDrafts !== undefined) {
    if (!isObject(update.followupDrafts)) bad('followupDrafts must be an object.');
    for (const channel of DRAFT_CHANNELS) {
      const draft = update.followupDrafts[channel];
      if (draft !== undefined) next.followupDrafts[channel] = boundedText(draft, `The ${channel} draft`, MAX_TEXT);
    }
  }
  return next;
}

export function parseTranscript(value: unknown): Transcript {
  if (!isObject(value) || !Array.isArray(value.segments)) bad('transcript must be an object with a list of segments.');
  if (value.segments.length > MAX_SEGMENTS) bad(`A transcript holds at most ${MAX_SEGMENTS} lines.`);
  const segments = value.segments.map((raw: unknown, i: number): Segment => {
    if (!isObject(raw)) bad(`Line ${i + 1} must be an object.`);
    if (raw.speaker !== null && raw.speaker !== undefined && typeof raw.speaker !== 'string') bad(`The speaker of line ${i + 1} must be text or null.`);
    const text = boundedText(raw.text, `The text of line ${i + 1}`, MAX_TEXT);
    const startMs = nonNegative(raw.startMs, `startMs of line ${i + 1}`);
    const endMs = raw.endMs === undefined ? startMs : nonNegative(raw.endMs, `endMs of line ${i + 1}`);
    if (endMs < startMs) bad(`Line ${i + 1} ends before it starts.`);
    const speaker = typeof raw.speaker === 'string' ? raw.speaker.slice(0, 120).trim() || null : null;
    return { speaker, text, startMs, endMs };
  });
  return { segments };
}

/** Reads a stored summary; items from before ids existed get one (callers persist it). */
export function storedSummary(raw: string | null): Summary | null {
  const value = parseStored(raw);
  if (!isObject(value)) return null;
  const base = emptySummary(null);
  const drafts = isObject(value.followupDrafts) ? value.followupDrafts : {};
  const items = Array.isArray(value.actionItems) ? value.actionItems : [];
  return {
    title: typeof value.title === 'string' ? value.title : base.title,
    summaryHtml: typeof value.summaryHtml === 'string' ? value.summaryHtml : '',
    actionItems: items
      .filter((item): item is Record<string, unknown> => isObject(item) && typeof item.task === 'string')
      .map((item) => ({
        id: typeof item.id === 'string' && item.id ? item.id : newItemId(),
        task: item.task as string,
        owner: typeof item.owner === 'string' ? item.owner : null,
        completed: item.completed === true,
      })),
    followupDrafts: {
      email: typeof drafts.email === 'string' ? drafts.email : '',
      whatsapp: typeof drafts.whatsapp === 'string' ? drafts.whatsapp : '',
      slack: typeof drafts.slack === 'string' ? drafts.slack : '',
    },
    sentiment: typeof value.sentiment === 'string' ? value.sentiment : '',
  };
}

export function storedTranscript(raw: string | null): Transcript | null {
  const value = parseStored(raw);
  return isObject(value) && Array.isArray(value.segments) ? (value as unknown as Transcript) : null;
}

export function storedInsights(raw: string | null): Insights | null {
  const value = parseStored(raw);
  return isObject(value) ? (value as unknown as Insights) : null;
}

export function parseStored(raw: string | null): unknown {
  if (raw === null) return null;
  try {
    return JSON.parse(raw);
  } catch {
    return null;
  }
}

/** What a search looks through: title, summary text and transcript text, lower-cased. */
export function searchText(title: string | null, summary: Summary | null, transcript: Transcript | null): string {
  const parts = [title ?? ''];
  if (summary) parts.push(summary.title, summaryText(parseSummary(summary.summaryHtml)));
  if (transcript) parts.push(...transcript.segments.map((s) => s.text));
  return parts.join('\n').toLowerCase();
}
