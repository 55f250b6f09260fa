import { z } from 'zod';
import { listOf, text } from './reading.js';
import { Source } from './ask.js';
// Cross-meeting reports: generating one (the service saves it) and the saved ones.
export const Commitment = z.object({ task: text, owner: z.string().catch('').transform((owner) => owner.trim() || null) });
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
export const Generated = z.object({
    report: Report.catch(() => Report.parse({})),
    sources: listOf(Source).default([]),
    scope: z.string().catch('').transform((scope) => scope || null).default(null),
    reportId: z.string().catch('').transform((id) => id || null).default(null),
});
export const SavedEntry = z.object({ id: z.string().min(1), title: text, scope: text });
export const SavedList = z.object({ reports: listOf(SavedEntry).default([]) });
export const SavedReport = z.object({ report: Report, sources: listOf(Source).default([]), scope: text });
/** GET /api/reports/saved/{id}: `saved` without a report is none. */
export const SavedReply = z.object({ saved: SavedReport.nullable().catch(null).default(null) });
