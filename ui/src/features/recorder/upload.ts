import { upload } from '@vercel/blob/client';
import { channelFilePath, readRecordingBase64, stopCapture } from '../../lib/bridge';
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

export function base64ToWavBlob(base64: string): Blob {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return new Blob([bytes], { type: WAV_TYPE });
}

export async function uploadRecordingPart(meetingId: string, kind: PartKind, blob: Blob): Promise<string> {
  const token = currentToken();
  const result = await upload(`meetings/${meetingId}/${kind}.wav`, blob, {
    access: 'private',
    contentType: WAV_TYPE,
    multipart: true,
    handleUploadUrl: serviceUrl(apiPath`/api/meetings/${meetingId}/upload-token`),
    headers: token ? { Authorization: `Bearer ${token}` } : {},
    clientPayload: JSON.stringify({ kind }),
  });
  return result.url;
}

/** Uploads the parts one after another (mix, mic, system) and requests processing. */
export async function uploadAndProcess(meetingId: string, parts: RecordingParts): Promise<void> {
  const audioUrl = await uploadRecordingPart(meetingId, 'audio', parts.mix);
  const micUrl = parts.mic ? await uploadRecordingPart(meetingId, 'mic', parts.mic) : null;
  const tabUrl = parts.sys ? await uploadRecordingPart(meetingId, 'tab', parts.sys) : null;
  try {
    await api.post(apiPath`/api/meetings/${meetingId}/process`, { audioUrl, micUrl, tabUrl });
  } catch (err) {
    if (err instanceof ServiceError && !err.serviceText) throw new Error(`Processing failed (${err.status})`, { cause: err });
    throw err;
  }
}

async function readChannel(path: string): Promise<Blob | null> {
  const text = await readRecordingBase64(path).catch(() => '');
  return text ? base64ToWavBlob(text) : null;
}

/**
 * After Stop: ends the capture, creates the meeting, reads the files, then (after `onUploading`
 * moves the recorder on) uploads and requests processing. Returns the new meeting's id.
 */
export async function uploadDesktopRecording(onUploading: () => void): Promise<string> {
  const mixPath = await stopCapture();
  const meetingId = await createMeeting('desktop', 'desktop');
  const mix = base64ToWavBlob(await readRecordingBase64(mixPath));
  const mic = await readChannel(channelFilePath(mixPath, 'mic'));
  const sys = await readChannel(channelFilePath(mixPath, 'sys'));
  onUploading();
  await uploadAndProcess(meetingId, { mix, mic, sys });
  return meetingId;
}
