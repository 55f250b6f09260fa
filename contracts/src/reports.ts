import { z } from 'zod';
import { listOf, text } from './reading.js';
import { Source } from './ask.js';

// Cross-meeting reports: generating one (the service saves it) and the saved ones.

export const Commitment = z.object({ task: text, owner: z.string().catch('').transform((owner) => owner.trim() || null) });
export type Commitment = z.output<typeof Commitment>;

const texts = listOf(z.string().refine((s) => s.trim() !== ''));

export const Report = z.object({
  title: text,
  overview: text,
  themes: listOf(z.object({ label: text, detail: text })).default([]),
  decisions: texts.default([]),
  openCommitments: listOf(Commitment).default([]),
  doneCommitments: listOf(Commitment).default([]),
  risks: texts.default([]),
  sentimentTrend: text,
});
export type Report = z.output<typeof Report>;

/** What to report on; dates as year-month-day, each left out when not set. */
export type ReportRequest = Record<string, never> | { topic: string } | { from?: string; to?: string };

export const Generated = z.object({
  report: Report.catch(() => Report.parse({})),
  sources: listOf(Source).default([]),
  scope: z.string().catch('').transform((scope) => scope || null).default(null),
  reportId: z.string().catch('').transform((id) => id || null).default(null),
});
export type Generated = z.output<typeof Generated>;

export const SavedEntry = z.object({ id: z.string().min(1), title: text, scope: text });
export type SavedEntry = z.output<typeof SavedEntry>;
export const SavedList = z.object({ reports: listOf(SavedEntry).default([]) });

export const SavedReport = z.object({ report: Report, sources: listOf(Source).default([]), scope: text });
export type SavedReport = z.output<typeof SavedReport>;
/** GET /api/reports/saved/{id}: `saved` without a report is none. */
export const SavedReply = z.object({ saved: SavedReport.nullable().catch(null).default(null) });
