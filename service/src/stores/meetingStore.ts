import type { Clock } from '../clock.js';
import type { Db } from '../db.js';
import { searchText, storedSummary, storedTranscript, type Insights, type Summary, type Transcript } from '../meetingModel.js';
import { randomId } from '../secrets.js';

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

export interface ContentChange {
  title?: string | null;
  summary?: Summary | null;
  transcript?: Transcript | null;
  insights?: Insights | null;
}

/** The stored parts of a desktop recording, as the processing request named them. */
export interface RecordingParts {
  audioUrl: string;
  micUrl: string | null;
  tabUrl: string | null;
  durationSeconds: number;
}

const json = (value: unknown) => (value === null || value === undefined ? null : JSON.stringify(value));

export class MeetingStore {
  constructor(
    private readonly db: Db,
    private readonly clock: Clock,
  ) {}

  /** Runs `work` so that all of its writes are kept, or none. */
  inOneTransaction<T>(work: () => T): T {
    return this.db.transaction(work)();
  }

  find(id: string, userId: string): MeetingRow | null {
    return (this.db.prepare('SELECT * FROM meetings WHERE id = ? AND user_id = ?').get(id, userId) as MeetingRow | undefined) ?? null;
  }

  status(id: string): string | null {
    const row = this.db.prepare('SELECT status FROM meetings WHERE id = ?').get(id) as { status: string } | undefined;
    return row?.status ?? null;
  }

  /** Every meeting of the user, newest first (ties by id), or oldest first (ties in the order they were made). */
  all(userId: string, order: 'newest' | 'oldest' = 'newest'): MeetingRow[] {
    const by = order === 'newest' ? 'created_at DESC, id DESC' : 'created_at, rowid';
    return this.db.prepare(`SELECT * FROM meetings WHERE user_id = ? ORDER BY ${by}`).all(userId) as MeetingRow[];
  }

  /** One page, newest first with ties broken by id so pages never overlap; each term must be in the search text. */
  page(userId: string, terms: string[], limit: number, offset: number): MeetingRow[] {
    const where = terms.map(() => ' AND instr(search_text, ?) > 0').join('');
    return this.db
      .prepare(`SELECT * FROM meetings WHERE user_id = ?${where} ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?`)
      .all(userId, ...terms, limit, offset) as MeetingRow[];
  }

  /** The titles of the user's latest titled meetings. */
  latestTitles(userId: string, count: number): string[] {
    const rows = this.db
      .prepare("SELECT title FROM meetings WHERE user_id = ? AND coalesce(trim(title), '') <> '' ORDER BY created_at DESC, id DESC LIMIT ?")
      .all(userId, count) as Array<{ title: string }>;
    return rows.map((row) => row.title);
  }

  /** The meetings that hold a summary, newest first, with what the action-item board needs. */
  withSummaries(userId: string): Array<{ id: string; title: string | null; created_at: string; summary: string }> {
    return this.db
      .prepare('SELECT id, title, created_at, summary FROM meetings WHERE user_id = ? AND summary IS NOT NULL ORDER BY created_at DESC')
      .all(userId) as Array<{ id: string; title: string | null; created_at: string; summary: string }>;
  }

  /** Meetings whose processing had begun, of every user. */
  processing(): MeetingRow[] {
    return this.db.prepare("SELECT * FROM meetings WHERE status = 'processing'").all() as MeetingRow[];
  }

  create(userId: string, fields: NewMeeting): MeetingRow {
    const id = randomId('mtg');
    this.db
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
        fields.createdAt ?? this.clock.iso(),
        fields.durationSeconds ?? null,
        fields.language ?? null,
        json(fields.summary),
        json(fields.transcript),
        json(fields.insights),
        fields.failureReason ?? null,
        searchText(fields.title, fields.summary ?? null, fields.transcript ?? null),
      );
    return this.find(id, userId)!;
  }

  /** Writes the given parts of a meeting's content (undefined leaves a part as it is). */
  saveContent(row: MeetingRow, change: ContentChange): MeetingRow {
    const title = change.title !== undefined ? change.title : row.title;
    const summary = change.summary !== undefined ? change.summary : storedSummary(row.summary);
    const transcript = change.transcript !== undefined ? change.transcript : storedTranscript(row.transcript);
    const insights = change.insights !== undefined ? json(change.insights) : row.insights;
    this.db
      .prepare('UPDATE meetings SET title = ?, summary = ?, transcript = ?, insights = ?, search_text = ? WHERE id = ?')
      .run(title, json(summary), json(transcript), insights, searchText(title, summary, transcript), row.id);
    return this.find(row.id, row.user_id)!;
  }

  /** The desktop route's stored parts are handed over: processing begins. */
  startProcessingParts(id: string, parts: RecordingParts): void {
    this.db
      .prepare(
        `UPDATE meetings SET status = 'processing', audio_url = ?, mic_url = ?, tab_url = ?, has_audio = 1,
           duration_seconds = ?, failure_reason = NULL WHERE id = ?`,
      )
      .run(parts.audioUrl, parts.micUrl, parts.tabUrl, parts.durationSeconds, id);
  }

  /** The browser route's file is kept: processing begins. */
  startProcessingUpload(id: string, file: string, contentType: string, durationSeconds: number | null): void {
    this.db
      .prepare(
        `UPDATE meetings SET status = 'processing', has_audio = 1, upload_file = ?, upload_content_type = ?, duration_seconds = ?,
           failure_reason = NULL WHERE id = ?`,
      )
      .run(file, contentType, durationSeconds, id);
  }

  /** A recording file planted beside the meeting; a length already known stays. */
  attachUpload(id: string, file: string, contentType: string, durationSeconds: number | null): void {
    this.db
      .prepare('UPDATE meetings SET has_audio = 1, upload_file = ?, upload_content_type = ?, duration_seconds = coalesce(duration_seconds, ?) WHERE id = ?')
      .run(file, contentType, durationSeconds, id);
  }

  markReady(id: string, durationSeconds: number | null): void {
    this.db.prepare("UPDATE meetings SET status = 'ready', duration_seconds = ?, failure_reason = NULL WHERE id = ?").run(durationSeconds, id);
  }

  setReady(id: string): void {
    this.db.prepare("UPDATE meetings SET status = 'ready' WHERE id = ?").run(id);
  }

  markFailed(id: string, reason: string): void {
    this.db.prepare("UPDATE meetings SET status = 'failed', failure_reason = ? WHERE id = ?").run(reason, id);
  }

  /** Recorded meetings whose recording has not been handed over yet, of every user. */
  uploading(): string[] {
    return (this.db.prepare("SELECT id FROM meetings WHERE status = 'uploading' AND manual = 0").all() as Array<{ id: string }>).map((r) => r.id);
  }

  /** Fails a meeting that is still waiting for its recording; false when it no longer was. */
  failUpload(id: string, reason: string): boolean {
    return this.db.prepare("UPDATE meetings SET status = 'failed', failure_reason = ? WHERE id = ? AND status = 'uploading'").run(reason, id).changes > 0;
  }

  delete(id: string): void {
    this.db.prepare('DELETE FROM meetings WHERE id = ?').run(id);
  }
}
