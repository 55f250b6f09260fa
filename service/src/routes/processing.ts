import fs from 'node:fs';
import type { IncomingMessage, ServerResponse } from 'node:http';
import path from 'node:path';
import { ClientPayload, UPLOAD_TOKEN_EVENT, UploadTokenRequest, check, read, type UploadTokenReply } from '@lumra/contracts';
import type { App } from '../app.js';
import { parseMultipart } from '../audioFormat.js';
import { BlobStore, PATHNAME_PATTERN, sendFile } from '../blobStore.js';
import { HttpError, Router, bearerToken, readBody, readJson, sendJson, valid } from '../http.js';
import { meetingAudio, ownMeeting, uploadFolder } from '../meetings.js';
import { meetingJson } from '../meetingViews.js';
import { desktopWork, finishProcessing, uploadResult } from '../processing.js';
import type { MeetingRow } from '../stores/meetingStore.js';
import type { RecordingResult } from '../recordingAnalysis.js';
import { sha256Hex } from '../secrets.js';

/** The browser route's file limit, and room for the form around it. */
export const BROWSER_FILE_LIMIT = 4 * 1024 * 1024;
const FORM_OVERHEAD = 64 * 1024;

/** The part kind a client payload names; a payload that is no JSON object names none. */
function clientPayloadKind(raw: string): string | undefined {
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch (err) {
    if (err instanceof SyntaxError) return undefined;
    throw err;
  }
  return read(ClientPayload, value)?.kind;
}

export function addProcessingRoutes(router: Router, app: App, blobs: BlobStore): void {
  const finish = (row: MeetingRow, work: () => Promise<RecordingResult>) => finishProcessing(app, row, work);

  // Issues the client token for storing one part of a meeting's recording.
  router.add('POST', '/api/meetings/:id/upload-token', async ({ req, res, params, userId }) => {
    const row = ownMeeting(app, params.id!, userId);
    const { payload } = valid(check(UploadTokenRequest, await readJson(req)));
    const match = PATHNAME_PATTERN.exec(payload.pathname);
    if (!match || match[1] !== row.id) throw new HttpError(400, 'That storage path does not belong to this meeting.');
    if (clientPayloadKind(payload.clientPayload) !== match[2]) throw new HttpError(400, 'The upload kind does not match its storage path.');
    const pathname = payload.pathname;
    const session = sha256Hex(bearerToken(req) ?? '');
    sendJson(res, 200, { type: UPLOAD_TOKEN_EVENT, clientToken: blobs.issueClientToken(userId, row.id, pathname, session) } satisfies UploadTokenReply);
  });

  router.add('POST', '/api/meetings/:id/process', async ({ req, res, params, userId }) => {
    const row = ownMeeting(app, params.id!, userId);
    const type = String(req.headers['content-type'] ?? '');
    if (/^multipart\/form-data/i.test(type)) return processBrowserUpload(req, res, row, type);
    if (!/^application\/json/i.test(type)) {
      throw new HttpError(415, 'Send the recording as the form field “file”, or the stored parts’ addresses as JSON.');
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
    const stored = desktopWork(blobs, { ...row, audio_url: audioUrl, mic_url: micUrl, tab_url: tabUrl });
    if (!stored) throw new HttpError(422, 'The recording is not a readable WAV file.');
    app.meetings.startProcessingParts(row.id, { audioUrl, micUrl, tabUrl, durationSeconds: Math.round(stored.durationSeconds * 1000) / 1000 });
    app.log(`[meetings] ${row.id}: processing requested (${stored.durationSeconds.toFixed(2)} s of audio)`);
    await finish(row, stored.work);
    sendJson(res, 200, { ok: true, meeting: meetingJson(ownMeeting(app, row.id, userId)) });
  });

  // The browser route: one file of at most 4 MiB in a form, checked by its bytes before it is kept.
  const processBrowserUpload = async (req: IncomingMessage, res: ServerResponse, row: MeetingRow, type: string) => {
    const body = await readBody(req, BROWSER_FILE_LIMIT + FORM_OVERHEAD);
    const file = parseMultipart(body, type)?.find((p) => p.name === 'file');
    if (!file) throw new HttpError(400, 'Send the recording as the form field “file”.');
    if (file.data.length > BROWSER_FILE_LIMIT) throw new HttpError(413, 'That file is too large for a browser upload (at most 4 MB).');
    const upload = uploadResult(row.title, file.data);
    if (upload === 'not audio') throw new HttpError(415, 'That file is not an audio recording.');
    if (upload === 'no speech') throw new HttpError(422, 'No speech was detected in that recording.');
    const { kind, result } = upload;
    const folder = uploadFolder(app, row.user_id);
    fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
    const stored = path.join(folder, `${row.id}.${kind.extension}`);
    fs.writeFileSync(stored, file.data, { mode: 0o600 });
    app.meetings.startProcessingUpload(row.id, stored, kind.contentType, result.durationSeconds);
    app.log(`[meetings] ${row.id}: browser upload of ${file.data.length} bytes (${kind.contentType})`);
    await finish(row, async () => result);
    sendJson(res, 200, { ok: true, meeting: meetingJson(ownMeeting(app, row.id, row.user_id)) });
  };

  router.add('GET', '/api/meetings/:id/audio', ({ req, res, params, userId }) => {
    const audio = meetingAudio(blobs, ownMeeting(app, params.id!, userId));
    if (!audio) throw new HttpError(404, 'This meeting has no audio.');
    sendFile(req, res, audio.file, audio.contentType);
  });
}
