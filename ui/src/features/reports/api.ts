import {
  Generated as GeneratedSchema,
  SavedList,
  SavedReply,
  read,
  type Commitment,
  type Generated,
  type Report,
  type ReportRequest,
  type SavedEntry,
  type SavedReport,
  type Source,
} from '@lumra/contracts';
import { api, apiPath } from '../../lib/serviceClient';

// Cross-meeting reports: generating one (the service saves it) and the saved reports.

export type { Commitment, Generated, Report, ReportRequest, SavedEntry, SavedReport, Source };

export async function loadSaved(signal: AbortSignal): Promise<SavedEntry[]> {
  return read(SavedList, await api.get('/api/reports/saved', { signal }))?.reports ?? [];
}

/** A saved report; null when the reply holds none. */
export async function loadSavedReport(id: string, signal: AbortSignal): Promise<SavedReport | null> {
  return read(SavedReply, await api.get(apiPath`/api/reports/saved/${id}`, { signal }))?.saved ?? null;
}

export const deleteSaved = (id: string) => api.del(apiPath`/api/reports/saved/${id}`);

export async function generateReport(request: ReportRequest): Promise<Generated> {
  return GeneratedSchema.parse(await api.post('/api/reports', request));
}
