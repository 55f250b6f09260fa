import type { App } from '../app.js';
import { BlobStore, PATHNAME_PATTERN, sendFile } from '../blobStore.js';
import { nowIso } from '../db.js';
import { HttpError, Router, readJson, sendJson, text } from '../http.js';
import { randomId } from '../secrets.js';
import { readWavInfo } from '../wav.js';
import { addNotification } from './inbox.js';

interface MeetingRow {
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
}

const MAX_TITLE = 200;
const DEFAULT_PAGE = 20;
const MAX_PAGE = 100;
/** The stand-in transcribes nothing; "processing" lasts this long so the interface's polling shows. */
const DEFAULT_PROCESSING_MS = 1500;
const UPLOAD_TOKEN_EVENT = 'blob.generate-client-token';

function parseJson(raw: string | null): unknown {
  if (raw === null) return null;
  try {
    return JSON.parse(raw);
  } catch {
    return null;
  }
}

export function meetingJson(row: MeetingRow) {
  return {
    id: row.id,
    title: row.title,
    status: row.status,
    createdAt: row.created_at,
    source: row.source,
    platform: row.platform,
    manual: row.manual === 1,
    durationSeconds: row.duration_seconds,
    hasAudio: row.has_audio === 1,
  };
}

export function findMeeting(app: App, id: string, userId: string): MeetingRow {
  const row = app.db.prepare('SELECT * FROM meetings WHERE id = ? AND user_id = ?').get(id, userId) as MeetingRow | undefined;
  if (!row) throw new HttpError(404, 'Meeting not found.');
  return row;
}

export function createMeetingRow(
  app: App,
  userId: string,
  fields: { title: string | null; source: string; platform: string; manual: boolean; status: string; summary?: unknown },
): MeetingRow {
  const id = randomId('mtg');
  app.db
    .prepare(
      `INSERT INTO meetings (id, user_id, title, source, platform, status, manual, created_at, summary)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    )
    .run(
      id,
      userId,
      fields.title,
      fields.source,
      fields.platform,
      fields.status,
      fields.manual ? 1 : 0,
      nowIso(),
      fields.summary === undefined ? null : JSON.stringify(fields.summary),
    );
  return findMeeting(app, id, userId);
}

export function addMeetingRoutes(router: Router, app: App, blobs: BlobStore): void {
  const processingMs = Number(process.env.LUMRA_STANDIN_PROCESSING_MS ?? DEFAULT_PROCESSING_MS);

  router.add('POST', '/api/meetings', async ({ req, res, userId }) => {
    const body = await readJson(req);
    const source = text(body, 'source').trim();
    const platform = text(body, 'platform').trim();
    if (!source || !platform) throw new HttpError(400, 'A meeting needs a source and a platform.');
    const title = text(body, 'title').trim().slice(0, MAX_TITLE) || null;
    const manual = body.manual === true;
    const row = createMeetingRow(app, userId, { title, source, platform, manual, status: manual ? 'ready' : 'uploading' });
    sendJson(res, 200, { meeting: meetingJson(row) });
  });

  router.add('GET', '/api/meetings', ({ res, url, userId }) => {
    const limit = Math.min(MAX_PAGE, Math.max(1, Number(url.searchParams.get('limit')) || DEFAULT_PAGE));
    const offset = Math.max(0, Number(url.searchParams.get('offset')) || 0);
    const q = (url.searchParams.get('q') ?? '').trim();
    const rows = (
      q
        ? app.db
            .prepare(
              `SELECT * FROM meetings WHERE user_id = ? AND instr(lower(coalesce(title, '')), lower(?)) > 0
               ORDER BY created_at DESC LIMIT ? OFFSET ?`,
            )
            .all(userId, q, limit, offset)
        : app.db.prepare('SELECT * FROM meetings WHERE user_id = ? ORDER BY created_at DESC LIMIT ? OFFSET ?').all(userId, limit, offset)
    ) as MeetingRow[];
    sendJson(res, 200, { meetings: rows.map(meetingJson) });
  });

  router.add('GET', '/api/meetings/:id', ({ res, params, userId }) => {
    const row = findMeeting(app, params.id!, userId);
    sendJson(res, 200, { meeting: meetingJson(row), summary: parseJson(row.summary), transcript: parseJson(row.transcript), insights: null });
  });

  router.add('PATCH', '/api/meetings/:id', async ({ req, res, params, userId }) => {
    const row = findMeeting(app, params.id!, userId);
    const body = await readJson(req);
    if (typeof body.title === 'string') {
      app.db.prepare('UPDATE meetings SET title = ? WHERE id = ?').run(body.title.trim().slice(0, MAX_TITLE) || null, row.id);
    }
    if (body.summary !== undefined) app.db.prepare('UPDATE meetings SET summary = ? WHERE id = ?').run(JSON.stringify(body.summary), row.id);
    if (body.transcript !== undefined) {
      app.db.prepare('UPDATE meetings SET transcript = ? WHERE id = ?').run(JSON.stringify(body.transcript), row.id);
    }
    sendJson(res, 200, { ok: true });
  });

  router.add('DELETE', '/api/meetings/:id', ({ res, params, userId }) => {
    const row = findMeeting(app, params.id!, userId);
    blobs.deleteMeetingBlobs(row.id, userId);
    app.db.prepare('DELETE FROM meetings WHERE id = ?').run(row.id);
    sendJson(res, 200, { ok: true });
  });

  // Answers the upload library's client-token request for one part of a meeting's recording.
  router.add('POST', '/api/meetings/:id/upload-token', async ({ req, res, params, userId }) => {
    const row = findMeeting(app, params.id!, userId);
    const body = await readJson(req);
    if (body.type !== UPLOAD_TOKEN_EVENT) throw new HttpError(400, 'Unsupported upload event.');
    const payload = (body.payload ?? {}) as Record<string, unknown>;
    const pathname = text(payload, 'pathname');
    const match = PATHNAME_PATTERN.exec(pathname);
    if (!match || match[1] !== row.id) throw new HttpError(400, 'That storage path does not belong to this meeting.');
    let kind: unknown;
    try {
      kind = (JSON.parse(text(payload, 'clientPayload')) as { kind?: unknown }).kind;
    } catch {
      kind = undefined;
    }
    if (kind !== match[2]) throw new HttpError(400, 'The upload kind does not match its storage path.');
    sendJson(res, 200, { type: UPLOAD_TOKEN_EVENT, clientToken: blobs.issueClientToken(userId, row.id, pathname) });
  });

  router.add('POST', '/api/meetings/:id/process', async ({ req, res, params, userId }) => {
    const row = findMeeting(app, params.id!, userId);
    if (!String(req.headers['content-type'] ?? '').includes('application/json')) {
      req.resume();
      throw new HttpError(415, 'Send the recording from the desktop app.');
    }
    const body = await readJson(req);
    const part = (key: string, kind: string, required: boolean): string | null => {
      const value = body[key];
      if (value === null || value === undefined) {
        if (required) throw new HttpError(400, 'audioUrl is required.');
        return null;
      }
      const blob = typeof value === 'string' ? blobs.blobForUrl(value, userId) : null;
      if (!blob || blob.pathname !== `meetings/${row.id}/${kind}.wav`) {
        throw new HttpError(400, `${key} does not name an uploaded ${kind} file of this meeting.`);
      }
      return value as string;
    };
    const audioUrl = part('audioUrl', 'audio', true)!;
    const micUrl = part('micUrl', 'mic', false);
    const tabUrl = part('tabUrl', 'tab', false);
    const mix = blobs.blobForUrl(audioUrl, userId)!;
    const info = readWavInfo(mix.file);
    if (!info) throw new HttpError(422, 'The recording is not a readable WAV file.');
    app.db
      .prepare(
        `UPDATE meetings SET status = 'processing', audio_url = ?, mic_url = ?, tab_url = ?, has_audio = 1,
           duration_seconds = ? WHERE id = ?`,
      )
      .run(audioUrl, micUrl, tabUrl, Math.round(info.durationSeconds * 1000) / 1000, row.id);
    app.log(`[meetings] ${row.id}: processing requested (${info.durationSeconds.toFixed(2)} s of audio)`);
    const finish = () => {
      const current = app.db.prepare('SELECT status FROM meetings WHERE id = ?').get(row.id) as { status: string } | undefined;
      if (current?.status !== 'processing') return;
      app.db.prepare("UPDATE meetings SET status = 'ready' WHERE id = ?").run(row.id);
      addNotification(app, userId, { type: 'meeting_ready', title: `${row.title ?? 'Your recording'} is ready`, meetingId: row.id });
    };
    if (processingMs > 0) setTimeout(finish, processingMs).unref();
    else finish();
    sendJson(res, 200, { ok: true, meeting: meetingJson(findMeeting(app, row.id, userId)) });
  });

  router.add('GET', '/api/meetings/:id/audio', ({ req, res, params, userId }) => {
    const row = findMeeting(app, params.id!, userId);
    const mix = row.audio_url ? blobs.blobForUrl(row.audio_url, userId) : null;
    if (!mix) throw new HttpError(404, 'This meeting has no audio.');
    sendFile(req, res, mix.file, 'audio/wav');
  });
}
