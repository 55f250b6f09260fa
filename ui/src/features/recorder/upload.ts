import {
  MeetingReply,
  UPLOAD_TOKEN_EVENT,
  UploadTokenReply,
  read,
  type CreateMeetingRequest,
  type PartKind,
  type ProcessRequest,
  type UploadTokenRequest,
} from '@lumra/contracts';
import { channelFilePath, discardRecording, readPendingRecordings, stopCapture, uploadRecordingFile } from '../../lib/bridge';
import { ServiceError, api, apiPath } from '../../lib/serviceClient';
import { serviceBaseUrl } from '../../lib/session';
import { forgetMeeting, meetingFor, rememberMeeting } from './pendingMeetings';

// The desktop route of a recording: create the meeting, have the shell store the mix and the two channel
// files in blob storage (straight from the files, with client tokens the service issues per file), then
// ask the service to process them.

export type { PartKind };

/** Whole percent of the recording's bytes stored so far, across all its files. */
export type UploadProgress = (percent: number) => void;

const CONFIGURED_BLOB_API: string = import.meta.env.VITE_LUMRA_BLOB_API_URL ?? '';

/** The storage API: the configured one, else the service's own (plain HTTP storage is addressed as localhost). */
export function blobApiUrl(): string {
  return CONFIGURED_BLOB_API || `${serviceBaseUrl().replace('127.0.0.1', 'localhost')}/blob`;
}

export async function createMeeting(source: string, platform: string): Promise<string> {
  const created = read(MeetingReply, await api.post('/api/meetings', { source, platform } satisfies CreateMeetingRequest));
  if (!created) throw new Error('The service did not return a meeting.');
  return created.meeting.id;
}

/** The service's token for storing one part of a meeting's recording. */
async function clientToken(meetingId: string, pathname: string, kind: PartKind): Promise<string> {
  const request: UploadTokenRequest = { type: UPLOAD_TOKEN_EVENT, payload: { pathname, clientPayload: JSON.stringify({ kind }), multipart: true } };
  const issued = read(UploadTokenReply, await api.post(apiPath`/api/meetings/${meetingId}/upload-token`, request));
  if (!issued) throw new Error('The service did not issue an upload token.');
  return issued.clientToken;
}

function kindOf(mixPath: string, path: string): PartKind | null {
  if (path === mixPath) return 'audio';
  if (path === channelFilePath(mixPath, 'mic')) return 'mic';
  if (path === channelFilePath(mixPath, 'sys')) return 'tab';
  return null;
}

/**
 * Stores the recording's files one after another (mix, mic, system), reporting progress across all of
 * them, and requests processing.
 */
async function uploadAndProcess(meetingId: string, mixPath: string, files: Array<{ path: string; bytes: number }>, onProgress?: UploadProgress): Promise<void> {
  const total = files.reduce((sum, f) => sum + f.bytes, 0);
  let done = 0;
  let shown = -1;
  const report = (sent: number) => {
    const percent = total > 0 ? Math.min(100, Math.floor(((done + sent) * 100) / total)) : 100;
    if (percent > shown) onProgress?.((shown = percent));
  };
  report(0);
  const urls: Partial<Record<PartKind, string>> = {};
  for (const file of files) {
    const kind = kindOf(mixPath, file.path);
    if (!kind) continue;
    const pathname = `meetings/${meetingId}/${kind}.wav`;
    const token = await clientToken(meetingId, pathname, kind);
    urls[kind] = await uploadRecordingFile({ path: file.path, pathname, clientToken: token, apiUrl: blobApiUrl() }, report);
    done += file.bytes;
    report(0);
  }
  if (!urls.audio) throw new Error('The recording has no mix to upload.');
  try {
    const processing: ProcessRequest = { audioUrl: urls.audio, micUrl: urls.mic ?? null, tabUrl: urls.tab ?? null };
    await api.post(apiPath`/api/meetings/${meetingId}/process`, processing);
  } catch (err) {
    if (err instanceof ServiceError && !err.serviceText) throw new Error(`Processing failed (${err.status})`, { cause: err });
    throw err;
  }
}

/**
 * The meeting for the recording at `mixPath`: the one an earlier, unfinished upload of it created, while the
 * service still has it; else a new one, remembered until the recording is uploaded or discarded.
 */
async function meetingForRecording(mixPath: string): Promise<string> {
  const earlier = meetingFor(mixPath);
  if (earlier) {
    try {
      await api.get(apiPath`/api/meetings/${earlier}`);
      return earlier;
    } catch (err) {
      // Deleted meanwhile, or another account's: the recording gets a meeting of its own.
      if (!(err instanceof ServiceError && err.status === 404)) throw err;
    }
  }
  const id = await createMeeting('desktop', 'desktop');
  rememberMeeting(mixPath, id);
  return id;
}

/**
 * Uploads the finished recording at `mixPath`: finds or creates its meeting, then (after `onUploading` moves
 * the recorder on) has the shell store its files, reporting progress, and requests processing. Once the
 * service has it, the files here are discarded. Returns the meeting's id. A failure leaves the files, and the
 * meeting to reuse, for another attempt.
 */
export async function uploadRecording(mixPath: string, onUploading: () => void, onProgress?: UploadProgress): Promise<string> {
  // A listing that fails says why; only a recording really gone is reported as gone.
  const recording = (await readPendingRecordings()).find((r) => r.path === mixPath);
  if (!recording) throw new Error('The recording’s files are no longer on this computer.');
  const meetingId = await meetingForRecording(mixPath);
  onUploading();
  await uploadAndProcess(meetingId, mixPath, recording.files, onProgress);
  try {
    await discardRecording(mixPath);
    forgetMeeting(mixPath);
  } catch (err) {
    // The meeting has its recording; the copy left here stays listed, and another upload reuses the meeting.
    console.warn('Uploaded recording could not be removed:', err);
  }
  return meetingId;
}

/** After Stop: ends the capture (`onStopped` once its files are written) and uploads it. Returns the new meeting's id. */
export async function uploadDesktopRecording(onUploading: () => void, onProgress?: UploadProgress, onStopped?: () => void): Promise<string> {
  const path = await stopCapture();
  onStopped?.();
  return uploadRecording(path, onUploading, onProgress);
}
