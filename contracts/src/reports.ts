import * as z from 'zod/mini';
import { listOf, nonEmptyOrNull, nonEmptyText, text } from './reading.js';
import { Source } from './ask.js';

// Cross-meeting reports: generating one (the service saves it) and the saved ones.

export const Commitment = z.object({
  task: text,
  owner: z.pipe(z.catch(z.string(), ''), z.transform((owner) => owner.trim() || null)),
});
export type Commitment = z.output<typeof Commitment>;

const texts = listOf(z.string().check(z.refine((s) => s.trim() !== '')));

export const Report = z.object({
  title: text,
  overview: text,
  themes: z._default(listOf(z.object({ label: text, detail: text })), []),
  decisions: z._default(texts, []),
  openCommitments: z._default(listOf(Commitment), []),
  doneCommitments: z._default(listOf(Commitment), []),
  risks: z._default(texts, []),
  sentimentTrend: text,
});
export type Report = z.output<typeof Report>;

/** What to report on; dates as year-month-day, each left out when not set. */
export type ReportRequest = Record<string, never> | { topic: string } | { from?: string; to?: string };

export const Generated = z.object({
  report: z.catch(Report, () => Report.parse({})),
  sources: z._default(listOf(Source), []),
  scope: z._default(nonEmptyOrNull, null),
  reportId: z._default(nonEmptyOrNull, null),
});
export type Generated = z.output<typeof Generated>;

export const SavedEntry = z.object({ id: nonEmptyText, title: text, scope: text });
export type SavedEntry = z.output<typeof SavedEntry>;
export const SavedList = z.object({ reports: z._default(listOf(SavedEntry), []) });

export const SavedReport = z.object({ report: Report, sources: z._default(listOf(Source), []), scope: text });
export type SavedReport = z.output<typeof SavedReport>;
/** GET /api/reports/saved/{id}: `saved` without a report is none. */
export const SavedReply = z.object({ saved: z._default(z.catch(z.nullable(SavedReport), null), null) });
