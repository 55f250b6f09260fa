import { upload } from '@vercel/blob/client';
import { base64ToWavBlob, channelFilePath, discardRecording, readRecordingBlob, stopCapture } from '../../lib/bridge';
import { ServiceError, api, apiPath, serviceUrl } from '../../lib/serviceClient';
import { currentToken } from '../../lib/session';
import { forgetMeeting, meetingFor, rememberMeeting } from './pendingMeetings';

// The desktop route of a recording: create the meeting, store the mix and the two channel files in
// blob storage with client tokens issued by the service, then ask the service to process them.

export type PartKind = 'audio' | 'mic' | 'tab';

export interface RecordingParts {
  mix: Blob;
  mic: Blob | null;
  sys: Blob | null;
}

const WAV_TYPE = 'audio/wav';

export async function createMeeting(source: string, platform: string): Promise<string> {
  const body = await api.post<{ meeting?: { id?: unknown } }>('/api/meetings', { source, platform });
  const id = body.meeting?.id;
  if (typeof id !== 'string' || !id) throw new Error('The service did not return a meeting.');
  return id;
}

export { base64ToWavBlob };

/** Whole percent of the recording's bytes stored so far, across all its files. */
export type UploadProgress = (percent: number) => void;

export async function uploadRecordingPart(
  meetingId: string,
  kind: PartKind,
  blob: Blob,
  onBytes?: (loaded: number) => void,
): Promise<string> {
  const token = currentToken();
  const result = await upload(`meetings/${meetingId}/${kind}.wav`, blob, {
    access: 'private',
    contentType: WAV_TYPE,
    multipart: true,
    handleUploadUrl: serviceUrl(apiPath`/api/meetings/${meetingId}/upload-token`),
    headers: token ? { Authorization: `Bearer ${token}` } : {},
    clientPayload: JSON.stringify({ kind }),
    ...(onBytes && { onUploadProgress: ({ loaded }: { loaded: number }) => onBytes(loaded) }),
  });
  return result.url;
}

/** Uploads the parts one after another (mix, mic, system) and requests processing. */
export async function uploadAndProcess(meetingId: string, parts: RecordingParts, onProgress?: UploadProgress): Promise<void> {
  const total = parts.mix.size + (parts.mic?.size ?? 0) + (parts.sys?.size ?? 0);
  let done = 0;
  let shown = -1;
  const report = (loaded: number) => {
    const percent = total > 0 ? Math.min(100, Math.floor(((done + loaded) * 100) / total)) : 100;
    if (percent > shown) onProgress?.((shown = percent));
  };
  const store = async (kind: PartKind, blob: Blob) => {
    const url = await uploadRecordingPart(meetingId, kind, blob, onProgress && report);
    done += blob.size;
    report(0);
    return url;
  };
  report(0);
  const audioUrl = await store('audio', parts.mix);
  const micUrl = parts.mic ? await store('mic', parts.mic) : null;
  const tabUrl = parts.sys ? await store('tab', parts.sys) : null;
  try {
    await api.post(apiPath`/api/meetings/${meetingId}/process`, { audioUrl, micUrl, tabUrl });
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
 * Uploads the finished recording at `mixPath`: finds or creates its meeting, reads the files (streamed from
 * the shell), then (after `onUploading` moves the recorder on) uploads them, reporting progress, and requests
 * processing. Once the service has it, the files here are discarded. Returns the meeting's id. A failure
 * leaves the files, and the meeting to reuse, for another attempt.
 */
export async function uploadRecording(mixPath: string, onUploading: () => void, onProgress?: UploadProgress): Promise<string> {
  const meetingId = await meetingForRecording(mixPath);
  const mix = await readRecordingBlob(mixPath);
  // Either channel may be missing (one source recorded nothing).
  const mic = await readRecordingBlob(channelFilePath(mixPath, 'mic')).catch(() => null);
  const sys = await readRecordingBlob(channelFilePath(mixPath, 'sys')).catch(() => null);
  onUploading();
  await uploadAndProcess(meetingId, { mix, mic, sys }, onProgress);
  try {
    await discardRecording(mixPath);
    forgetMeeting(mixPath);
  } catch (err) {
    // The meeting has its recording; the copy left here stays listed, and another upload reuses the meeting.
    console.warn('Uploaded recording could not be removed:', err);
  }
  return meetingId;
}

/** After Stop: ends the capture and uploads what it recorded. Returns the new meeting's id. */
export async function uploadDesktopRecording(onUploading: () => void, onProgress?: UploadProgress): Promise<string> {
  return uploadRecording(await stopCapture(), onUploading, onProgress);
}
