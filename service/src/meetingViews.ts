import type { MeetingDetail, MeetingListItem } from '@lumra/contracts';
import { storedInsights, storedSummary, storedTranscript } from './meetingModel.js';
import type { MeetingRow } from './stores/meetingStore.js';

// A meeting as the API shows it: in lists, and whole.

export function meetingJson(row: MeetingRow): MeetingListItem {
  return {
    id: row.id,
    title: row.title,
    status: row.status,
    createdAt: row.created_at,
    source: row.source,
    // Notes written in the browser have no platform; old rows store that as an empty text.
    platform: row.platform || null,
    manual: row.manual === 1,
    durationSeconds: row.duration_seconds,
    hasAudio: row.has_audio === 1,
    language: row.language,
  };
}

export function meetingDetail(row: MeetingRow): MeetingDetail {
  return {
    meeting: { ...meetingJson(row), failureReason: row.failure_reason },
    summary: storedSummary(row.summary),
    transcript: storedTranscript(row.transcript),
    insights: storedInsights(row.insights),
  };
}
