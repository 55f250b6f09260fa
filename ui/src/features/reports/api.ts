import { api, apiPath } from '../../lib/serviceClient';

// Cross-meeting reports: generating one (the service saves it) and the saved reports.

export interface Commitment {
  task: string;
  owner: string | null;
}

export interface Report {
  title: string;
  overview: string;
  themes: Array<{ label: string; detail: string }>;
  decisions: string[];
  openCommitments: Commitment[];
  doneCommitments: Commitment[];
  risks: string[];
  sentimentTrend: string;
}

export interface Source {
  meetingId: string;
  title: string;
}

export interface SavedEntry {
  id: string;
  title: string;
  scope: string;
}

/** What to report on; dates as year-month-day, each left out when not set. */
export type ReportRequest = Record<string, never> | { topic: string } | { from?: string; to?: string };

export interface Generated {
  report: Report;
  sources: Source[];
  scope: string | null;
  reportId: string | null;
}

export interface SavedReport {
  report: Report;
  sources: Source[];
  scope: string;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const record = (value: unknown): Record<string, unknown> => (value && typeof value === 'object' ? (value as Record<string, unknown>) : {});
const texts = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string' && v.trim() !== '') : []);
const list = (value: unknown) => (Array.isArray(value) ? value.map(record) : []);

const commitments = (value: unknown): Commitment[] =>
  list(value).map((c) => ({ task: text(c.task), owner: text(c.owner).trim() || null }));

function reportOf(value: unknown): Report {
  const r = record(value);
  return {
    title: text(r.title),
    overview: text(r.overview),
    themes: list(r.themes).map((t) => ({ label: text(t.label), detail: text(t.detail) })),
    decisions: texts(r.decisions),
    openCommitments: commitments(r.openCommitments),
    doneCommitments: commitments(r.doneCommitments),
    risks: texts(r.risks),
    sentimentTrend: text(r.sentimentTrend),
  };
}

const sourcesOf = (value: unknown): Source[] =>
  list(value)
    .filter((s) => text(s.meetingId))
    .map((s) => ({ meetingId: text(s.meetingId), title: text(s.title) || 'Untitled meeting' }));

export async function loadSaved(signal: AbortSignal): Promise<SavedEntry[]> {
  const body = await api.get<{ reports?: unknown }>('/api/reports/saved', { signal });
  return list(body.reports)
    .filter((r) => text(r.id))
    .map((r) => ({ id: text(r.id), title: text(r.title), scope: text(r.scope) }));
}

/** A saved report; null when the reply holds none. */
export async function loadSavedReport(id: string, signal: AbortSignal): Promise<SavedReport | null> {
  const body = await api.get<{ saved?: unknown }>(apiPath`/api/reports/saved/${id}`, { signal });
  const saved = record(body.saved);
  if (!saved.report || typeof saved.report !== 'object') return null;
  return { report: reportOf(saved.report), sources: sourcesOf(saved.sources), scope: text(saved.scope) };
}

export const deleteSaved = (id: string) => api.del(apiPath`/api/reports/saved/${id}`);

export async function generateReport(request: ReportRequest): Promise<Generated> {
  const body = await api.post<Record<string, unknown>>('/api/reports', request);
  return { report: reportOf(body.report), sources: sourcesOf(body.sources), scope: text(body.scope) || null, reportId: text(body.reportId) || null };
}
