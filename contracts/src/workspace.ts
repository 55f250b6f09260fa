import * as z from 'zod/mini';
import { amount, amounts, flag, listOf, nonEmptyText, optionalText, optionalTextOrNull, text } from './reading.js';

// Integrations, the calendar and the analytics figures.

export const Integration = z.object({
  id: nonEmptyText,
  provider: text,
  kind: text,
  label: optionalTextOrNull,
  enabled: flag,
  notionParentId: optionalTextOrNull,
  zohoModule: optionalTextOrNull,
  zohoParentId: optionalTextOrNull,
  createdAt: optionalText,
});
export type Integration = z.output<typeof Integration>;
export const IntegrationList = z.object({ integrations: z._default(listOf(Integration), []) });
export const IntegrationReply = z.object({ integration: Integration });

export const NotionPage = z.object({ id: nonEmptyText, title: text });
export type NotionPage = z.output<typeof NotionPage>;
export const NotionPages = z.object({ pages: z._default(listOf(NotionPage), []), standIn: z.catch(z.optional(z.boolean()), undefined) });

export const CalendarEvent = z.object({ id: nonEmptyText, title: text, start: text, hangoutLink: optionalTextOrNull });
export type CalendarEvent = z.output<typeof CalendarEvent>;
export const CalendarState = z.object({
  connected: z._default(flag, false),
  needsReconnect: z._default(flag, false),
  events: z._default(listOf(CalendarEvent), []),
});
export type CalendarState = z.output<typeof CalendarState>;

const key = z.pipe(z.unknown(), z.transform((value) => String(value ?? '')));
const noTotals = { meetings: 0, durationSeconds: 0 };
const noMonth = { minutesTranscribed: 0, summariesGenerated: 0 };

/** GET /api/analytics: days and weeks are UTC dates; every missing or malformed figure reads as zero or empty. */
export const ActivityReport = z.object({
  totals: z._default(z.catch(z.object({ meetings: amount, durationSeconds: amount }), noTotals), noTotals),
  weeklyMeetings: z._default(listOf(z.object({ week: key, count: amount })), []),
  dailyMeetings: z._default(listOf(z.object({ day: key, count: amount })), []),
  currentMonth: z._default(z.catch(z.object({ minutesTranscribed: amount, summariesGenerated: amount }), noMonth), noMonth),
  byPlatform: z._default(amounts, {}),
  bySource: z._default(amounts, {}),
  byLanguage: z._default(amounts, {}),
  bySentiment: z._default(amounts, {}),
  talkTime: z._default(listOf(z.object({ speaker: key, seconds: amount })), []),
  topics: z._default(listOf(z.object({ label: key, meetings: amount })), []),
});
export type ActivityReport = z.output<typeof ActivityReport>;
