import fs from 'node:fs';
import path from 'node:path';
import type { App } from './app.js';
import { contentTypeOfFile, type BlobStore } from './blobStore.js';
import { HttpError } from './http.js';
import type { MeetingRow } from './stores/meetingStore.js';

// Work on meetings that spans their rows and their recording files.

/** The user's meeting, or a 404 that does not tell another user's meeting from none. */
export function ownMeeting(app: App, id: string, userId: string): MeetingRow {
  const row = app.meetings.find(id, userId);
  if (!row) throw new HttpError(404, 'Meeting not found.');
  return row;
}

/** Where the account's browser uploads (and planted recordings) are kept. */
export function uploadFolder(app: App, userId: string): string {
  return path.join(app.config.dataDir, 'recordings', userId);
}

/** The recording to play: a browser upload, else the desktop mix in the blob store. */
export function meetingAudio(blobs: BlobStore, row: MeetingRow): { file: string; contentType: string } | null {
  if (row.upload_file && fs.existsSync(row.upload_file)) {
    return { file: row.upload_file, contentType: row.upload_content_type ?? 'application/octet-stream' };
  }
  const mix = row.audio_url ? blobs.blobForUrl(row.audio_url, row.user_id) : null;
  return mix ? { file: mix.file, contentType: contentTypeOfFile(mix.file) } : null;
}

/** Removes the meeting with every stored recording file of it. */
export function deleteMeeting(app: App, blobs: BlobStore, row: MeetingRow): void {
  blobs.deleteMeetingBlobs(row.id, row.user_id);
  if (row.upload_file) fs.rmSync(row.upload_file, { force: true });
  app.meetings.delete(row.id);
}
