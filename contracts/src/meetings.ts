import * as z from 'zod/mini';
import { amount, flag, listOf, milliseconds, nonEmptyText, numberOrNull, optionalText, optionalTextOrNull, text, textOrNull } from './reading.js';

// Meetings: the list, the detail (summary, transcript, insights) and the requests that change them.

export const DRAFT_CHANNELS = ['email', 'whatsapp', 'slack'] as const;
export type DraftChannel = (typeof DRAFT_CHANNELS)[number];

/** A meeting as GET /api/meetings lists it. "ready" means processed, "failed" failed; any other status is shown as it comes. */
export const MeetingListItem = z.object({
  id: nonEmptyText,
  title: textOrNull,
  status: text,
  createdAt: text,
  source: textOrNull,
  platform: textOrNull,
  durationSeconds: numberOrNull,
  hasAudio: flag,
  manual: z.catch(z.optional(z.boolean()), undefined),
  language: optionalTextOrNull,
});
export type MeetingListItem = z.output<typeof MeetingListItem>;

export const Meeting = z.extend(MeetingListItem, { failureReason: optionalTextOrNull });
export type Meeting = z.output<typeof Meeting>;

export const ActionItem = z.object({
  id: optionalText,
  task: text,
  owner: textOrNull,
  completed: flag,
});
export type ActionItem = z.output<typeof ActionItem>;

export const FollowupDrafts = z.object({ email: optionalText, whatsapp: optionalText, slack: optionalText });
export type FollowupDrafts = z.output<typeof FollowupDrafts>;

export const Summary = z.object({
  title: optionalText,
  summaryHtml: optionalText,
  actionItems: z.optional(listOf(ActionItem)),
  followupDrafts: z.catch(z.optional(FollowupDrafts), undefined),
  sentiment: optionalText,
});
export type Summary = z.output<typeof Summary>;

export const Segment = z.object({
  speaker: textOrNull,
  text,
  startMs: milliseconds,
  endMs: milliseconds,
});
export type Segment = z.output<typeof Segment>;

export const Transcript = z.object({ segments: z.optional(listOf(Segment)) });
export type Transcript = z.output<typeof Transcript>;

export const SpeakerInsight = z.object({
  speaker: text,
  talkPct: amount,
  talkMs: amount,
  questions: amount,
  longestMonologueMs: amount,
  sentiment: optionalText,
});
export type SpeakerInsight = z.output<typeof SpeakerInsight>;

export const KeyMoment = z.object({
  label: text,
  quote: text,
  speaker: optionalTextOrNull,
  startMs: milliseconds,
  endMs: milliseconds,
});
export type KeyMoment = z.output<typeof KeyMoment>;

export const Topic = z.object({ label: text, mentions: amount });
export const Chapter = z.object({ title: text, startMs: milliseconds });

export const Insights = z.object({
  topics: z.optional(listOf(Topic)),
  speakerInsights: z.optional(listOf(SpeakerInsight)),
  chapters: z.optional(listOf(Chapter)),
  keyMoments: z.optional(listOf(KeyMoment)),
  conversation: z.catch(z.optional(z.object({ totalSpeakers: z.catch(z.optional(z.number()), undefined) })), undefined),
});
export type Insights = z.output<typeof Insights>;

/** Only the action items of a meeting reply: what saving a tick reads back. */
export const MeetingItemsReply = z.object({
  summary: z.catch(z.optional(z.nullable(z.object({ actionItems: z.optional(listOf(ActionItem)) }))), undefined),
});

/** `part`, where anything else (or nothing) reads as null. */
const orNone = <T extends z.ZodMiniType>(part: T) => z._default(z.catch(z.nullable(part), null), null);

/** GET /api/meetings/{id}: a reply without `meeting` is no meeting. */
export const MeetingDetail = z.object({
  meeting: Meeting,
  summary: orNone(Summary),
  transcript: orNone(Transcript),
  insights: orNone(Insights),
});
export type MeetingDetail = z.output<typeof MeetingDetail>;

/** GET /api/meetings: a reply without a list counts as none. */
export const MeetingList = z.object({ meetings: z._default(listOf(MeetingListItem), []) });
export type MeetingList = z.output<typeof MeetingList>;

const SHORT_NAME = /^[a-z][a-z0-9-]{0,39}$/;
const shortName = (key: string) => {
  const error = `${key} must be a short lower-case name.`;
  const trimmed = z.pipe(z.string({ error }), z.transform((value) => value.trim()));
  return z.nullish(trimmed.check(z.refine((value) => value === '' || SHORT_NAME.test(value), error)));
};

/** POST /api/meetings: the desktop route sends "desktop" for both, the browser "upload" and a title, a note `manual`. */
export const CreateMeetingRequest = z.object({
  source: shortName('source'),
  platform: shortName('platform'),
  manual: z.catch(z.optional(z.boolean()), undefined),
  title: z.optional(z.unknown()),
});
export type CreateMeetingRequest = z.input<typeof CreateMeetingRequest>;

/** The reply that carries a new or changed meeting: its `meeting.id` names it. */
export const MeetingReply = z.object({ meeting: z.looseObject({ id: nonEmptyText }) });
export type MeetingReply = z.output<typeof MeetingReply>;

/** PATCH /api/meetings/{id}: any of title, summary (merged key by key), transcript (replaced). */
export interface MeetingChange {
  title?: string;
  summary?: Summary;
  transcript?: { segments: Segment[] };
}

export const ShareState = z.object({ url: z._default(textOrNull, null), includeTranscript: z.catch(z.optional(z.boolean()), undefined) });
export type ShareState = z.output<typeof ShareState>;

export const ShareRequest = z.object({
  includeTranscript: z.optional(z.boolean({ error: 'includeTranscript must be true or false.' })),
});
export type ShareRequest = z.input<typeof ShareRequest>;

export type RegenerateRequest = { template: string } | { customPrompt: string };
export const RegenerateReply = z.object({ summary: Summary });

export const SendRequest = z.object({
  channel: z.literal('email', { error: 'Only email can be sent.' }),
  to: z.array(z.unknown(), { error: 'Enter at least one email address.' }).check(z.minLength(1, { error: 'Enter at least one email address.' })),
});
export type SendRequest = z.input<typeof SendRequest>;

export const InsightsReply = z.object({ insights: orNone(Insights) });
export type InsightsReply = z.output<typeof InsightsReply>;
