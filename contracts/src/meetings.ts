import { z } from 'zod';
import { amount, flag, listOf, milliseconds, numberOrNull, optionalText, text, textOrNull } from './reading.js';

// Meetings: the list, the detail (summary, transcript, insights) and the requests that change them.

export const DRAFT_CHANNELS = ['email', 'whatsapp', 'slack'] as const;
export type DraftChannel = (typeof DRAFT_CHANNELS)[number];

/** A meeting as GET /api/meetings lists it. "ready" means processed, "failed" failed; any other status is shown as it comes. */
export const MeetingListItem = z.object({
  id: z.string().min(1),
  title: textOrNull,
  status: text,
  createdAt: text,
  source: textOrNull,
  platform: textOrNull,
  durationSeconds: numberOrNull,
  hasAudio: flag,
  manual: z.boolean().optional().catch(undefined),
  language: z.string().nullable().optional().catch(undefined),
});
export type MeetingListItem = z.output<typeof MeetingListItem>;

export const Meeting = MeetingListItem.extend({ failureReason: z.string().nullable().optional().catch(undefined) });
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
  actionItems: listOf(ActionItem).optional(),
  followupDrafts: FollowupDrafts.optional().catch(undefined),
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

export const Transcript = z.object({ segments: listOf(Segment).optional() });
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
  speaker: z.string().nullable().optional().catch(undefined),
  startMs: milliseconds,
  endMs: milliseconds,
});
export type KeyMoment = z.output<typeof KeyMoment>;

export const Topic = z.object({ label: text, mentions: amount });
export const Chapter = z.object({ title: text, startMs: milliseconds });

export const Insights = z.object({
  topics: listOf(Topic).optional(),
  speakerInsights: listOf(SpeakerInsight).optional(),
  chapters: listOf(Chapter).optional(),
  keyMoments: listOf(KeyMoment).optional(),
  conversation: z.object({ totalSpeakers: z.number().optional().catch(undefined) }).optional().catch(undefined),
});
export type Insights = z.output<typeof Insights>;

/** Only the action items of a meeting reply: what saving a tick reads back. */
export const MeetingItemsReply = z.object({
  summary: z.object({ actionItems: listOf(ActionItem).optional() }).nullable().optional().catch(undefined),
});

/** GET /api/meetings/{id}: a reply without `meeting` is no meeting. */
export const MeetingDetail = z.object({
  meeting: Meeting,
  summary: Summary.nullable().catch(null).default(null),
  transcript: Transcript.nullable().catch(null).default(null),
  insights: Insights.nullable().catch(null).default(null),
});
export type MeetingDetail = z.output<typeof MeetingDetail>;

/** GET /api/meetings: a reply without a list counts as none. */
export const MeetingList = z.object({ meetings: listOf(MeetingListItem).default([]) });
export type MeetingList = z.output<typeof MeetingList>;

const SHORT_NAME = /^[a-z][a-z0-9-]{0,39}$/;
const shortName = (key: string) =>
  z
    .string({ error: `${key} must be a short lower-case name.` })
    .transform((value) => value.trim())
    .refine((value) => value === '' || SHORT_NAME.test(value), `${key} must be a short lower-case name.`)
    .nullish();

/** POST /api/meetings: the desktop route sends "desktop" for both, the browser "upload" and a title, a note `manual`. */
export const CreateMeetingRequest = z.object({
  source: shortName('source'),
  platform: shortName('platform'),
  manual: z.boolean().optional().catch(undefined),
  title: z.unknown().optional(),
});
export type CreateMeetingRequest = z.input<typeof CreateMeetingRequest>;

/** The reply that carries a new or changed meeting: its `meeting.id` names it. */
export const MeetingReply = z.object({ meeting: z.object({ id: z.string().min(1) }).loose() });
export type MeetingReply = z.output<typeof MeetingReply>;

/** PATCH /api/meetings/{id}: any of title, summary (merged key by key), transcript (replaced). */
export interface MeetingChange {
  title?: string;
  summary?: Summary;
  transcript?: { segments: Segment[] };
}

export const ShareState = z.object({ url: textOrNull.default(null), includeTranscript: z.boolean().optional().catch(undefined) });
export type ShareState = z.output<typeof ShareState>;

export const ShareRequest = z.object({
  includeTranscript: z.boolean({ error: 'includeTranscript must be true or false.' }).optional(),
});
export type ShareRequest = z.input<typeof ShareRequest>;

export type RegenerateRequest = { template: string } | { customPrompt: string };
export const RegenerateReply = z.object({ summary: Summary });

export const SendRequest = z.object({
  channel: z.literal('email', { error: 'Only email can be sent.' }),
  to: z.array(z.unknown(), { error: 'Enter at least one email address.' }).min(1, { error: 'Enter at least one email address.' }),
});
export type SendRequest = z.input<typeof SendRequest>;

export const InsightsReply = z.object({ insights: Insights.nullable().catch(null).default(null) });
export type InsightsReply = z.output<typeof InsightsReply>;
