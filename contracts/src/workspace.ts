import { z } from 'zod';
import { amount, amounts, flag, listOf, text } from './reading.js';

// Integrations, the calendar and the analytics figures.

export const Integration = z.object({
  id: z.string().min(1),
  provider: text,
  kind: text,
  label: z.string().nullable().optional().catch(undefined),
  enabled: flag,
  notionParentId: z.string().nullable().optional().catch(undefined),
  zohoModule: z.string().nullable().optional().catch(undefined),
  zohoParentId: z.string().nullable().optional().catch(undefined),
  createdAt: z.string().optional().catch(undefined),
});
export type Integration = z.output<typeof Integration>;
export const IntegrationList = z.object({ integrations: listOf(Integration).default([]) });
export const IntegrationReply = z.object({ integration: Integration });

export const NotionPage = z.object({ id: z.string().min(1), title: text });
export type NotionPage = z.output<typeof NotionPage>;
export const NotionPages = z.object({ pages: listOf(NotionPage).default([]), standIn: z.boolean().optional().catch(undefined) });

export const CalendarEvent = z.object({ id: z.string().min(1), title: text, start: text, hangoutLink: z.string().nullable().optional().catch(undefined) });
export type CalendarEvent = z.output<typeof CalendarEvent>;
export const CalendarState = z.object({ connected: flag.default(false), needsReconnect: flag.default(false), events: listOf(CalendarEvent).default([]) });
export type CalendarState = z.output<typeof CalendarState>;

const key = z.unknown().transform((value) => String(value ?? ''));

/** GET /api/analytics: days and weeks are UTC dates; every missing or malformed figure reads as zero or empty. */
export const ActivityReport = z.object({
  totals: z.object({ meetings: amount, durationSeconds: amount }).catch({ meetings: 0, durationSeconds: 0 }).default({ meetings: 0, durationSeconds: 0 }),
  weeklyMeetings: listOf(z.object({ week: key, count: amount })).default([]),
  dailyMeetings: listOf(z.object({ day: key, count: amount })).default([]),
  currentMonth: z
    .object({ minutesTranscribed: amount, summariesGenerated: amount })
    .catch({ minutesTranscribed: 0, summariesGenerated: 0 })
    .default({ minutesTranscribed: 0, summariesGenerated: 0 }),
  byPlatform: amounts.default({}),
  bySource: amounts.default({}),
  byLanguage: amounts.default({}),
  bySentiment: amounts.default({}),
  talkTime: listOf(z.object({ speaker: key, seconds: amount })).default([]),
  topics: listOf(z.object({ label: key, meetings: amount })).default([]),
});
export type ActivityReport = z.output<typeof ActivityReport>;
