import fs from 'node:fs';
import path from 'node:path';
import type { App } from './app.js';
import type { BlobStore } from './blobStore.js';
import { HttpError } from './http.js';
import {
  searchText,
  storedInsights,
  storedSummary,
  storedTranscript,
  type Insights,
  type Summary,
  type Transcript,
} from './meetingModel.js';
import { randomId } from './secrets.js';

// Meetings as rows, and the few ways they are read and written: every content write goes through
// `saveContent` so the search text never falls behind.

export interface MeetingRow {
  id: string;
  user_id: string;
  title: string | null;
  source: string;
  platform: string;
  status: string;
  manual: number;
  created_at: string;
  duration_seconds: number | null;
  has_audio: number;
  audio_url: string | null;
  mic_url: string | null;
  tab_url: string | null;
  summary: string | null;
  transcript: string | null;
  insights: string | null;
  failure_reason: string | null;
  language: string | null;
  search_text: string;
  upload_file: string | null;
  upload_content_type: string | null;
}

export interface NewMeeting {
  title: string | null;
  source: string;
  platform: string | null;
  manual: boolean;
  status: string;
  createdAt?: string;
  durationSeconds?: number | null;
  language?: string | null;
  summary?: Summary | null;
  transcript?: Transcript | null;
  insights?: Insights | null;
  failureReason?: string | null;
}

export function meetingJson(row: MeetingRow) {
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

export function meetingDetail(row: MeetingRow) {
  return {
    meeting: { ...meetingJson(row), failureReason: row.failure_reason },
    summary: storedSummary(row.summary),
    transcript: storedTranscript(row.transcript),
    insights: storedInsights(row.insights),
  };
}

export function findMeeting(app: App, id: string, userId: string): MeetingRow {
  const row = app.db.prepare('SELECT * FROM meetings WHERE id = ? AND user_id = ?').get(id, userId) as MeetingRow | undefined;
  if (!row) throw new HttpError(404, 'Meeting not found.');
  return row;
}

const json = (value: unknown) => (value === null || value === undefined ? null : JSON.stringify(value));

export function createMeetingRow(app: App, userId: string, fields: NewMeeting): MeetingRow {
  const id = randomId('mtg');
  app.db
    .prepare(
      `INSERT INTO meetings (id, user_id, title, source, platform, status, manual, created_at, duration_seconds, language,
         summary, transcript, insights, failure_reason, search_text)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    )
    .run(
      id,
      userId,
      fields.title,
      fields.source,
      fields.platform ?? '',
      fields.status,
      fields.manual ? 1 : 0,
      fields.createdAt ?? app.clock.iso(),
      fields.durationSeconds ?? null,
      fields.language ?? null,
      json(fields.summary),
      json(fields.transcript),
      json(fields.insights),
      fields.failureReason ?? null,
      searchText(fields.title, fields.summary ?? null, fields.transcript ?? null),
    );
  return findMeeting(app, id, userId);
}

/** Writes the given parts of a meeting's content (undefined leaves a part as it is). */
export function saveContent(
  app: App,
  row: MeetingRow,
  change: { title?: string | null; summary?: Summary | null; transcript?: Transcript | null; insights?: Insights | null },
): MeetingRow {
  const title = change.title !== undefined ? change.title : row.title;
  const summary = change.summary !== undefined ? change.summary : storedSummary(row.summary);
  const transcript = change.transcript !== undefined ? change.transcript : storedTranscript(row.transcript);
  const insights = change.insights !== undefined ? json(change.insights) : row.insights;
  app.db
    .prepare('UPDATE meetings SET title = ?, summary = ?, transcript = ?, insights = ?, search_text = ? WHERE id = ?')
    .run(title, json(summary), json(transcript), insights, searchText(title, summary, transcript), row.id);
  return findMeeting(app, row.id, row.user_id);
}

/** The recording to play: a browser upload, else the desktop mix in the blob store. */
export function meetingAudio(blobs: BlobStore, row: MeetingRow): { file: string; contentType: string } | null {
  if (row.upload_file && fs.existsSync(row.upload_file)) {
    return { file: row.upload_file, contentType: row.upload_content_type ?? 'application/octet-stream' };
  }
  const mix = row.audio_url ? blobs.blobForUrl(row.audio_url, row.user_id) : null;
  return mix ? { file: mix.file, contentType: mix.content_type || 'audio/wav' } : null;
}

export function uploadFolder(app: App, userId: string): string {
  return path.join(app.config.dataDir, 'recordings', userId);
}

/** Removes the meeting with every stored recording file of it. */
export function deleteMeeting(app: App, blobs: BlobStore, row: MeetingRow): void {
  blobs.deleteMeetingBlobs(row.id, row.user_id);
  if (row.upload_file) fs.rmSync(row.upload_file, { force: true });
  app.db.prepare('DELETE FROM meetings WHERE id = ?').run(row.id);
}
