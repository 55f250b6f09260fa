import { upload } from '@vercel/blob/client';
import { base64ToWavBlob, channelFilePath, readRecordingBlob, stopCapture } from '../../lib/bridge';
import { ServiceError, api, apiPath, serviceUrl } from '../../lib/serviceClient';
import { currentToken } from '../../lib/session';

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
 * After Stop: ends the capture, creates the meeting, reads the files (streamed from the shell), then (after
 * `onUploading` moves the recorder on) uploads them, reporting progress, and requests processing. Returns the
 * new meeting's id.
 */
export async function uploadDesktopRecording(onUploading: () => void, onProgress?: UploadProgress): Promise<string> {
  const mixPath = await stopCapture();
  const meetingId = await createMeeting('desktop', 'desktop');
  const mix = await readRecordingBlob(mixPath);
  // Either channel may be missing (one source recorded nothing).
  const mic = await readRecordingBlob(channelFilePath(mixPath, 'mic')).catch(() => null);
  const sys = await readRecordingBlob(channelFilePath(mixPath, 'sys')).catch(() => null);
  onUploading();
  await uploadAndProcess(meetingId, { mix, mic, sys }, onProgress);
  return meetingId;
}
