import { useState } from 'react';
import { ServiceError } from '../../lib/serviceClient';
import { createUploadMeeting, deleteMeeting, processFile } from './api';

// The browser route of a recording: one chosen audio file, sent in the processing request itself.
// The service refuses large files, so the limit is checked here before anything is sent. A meeting
// created for a file the service then refuses is deleted again, so no empty meeting is left behind.

export const UPLOAD_LIMIT_BYTES = 4 * 1024 * 1024;
export const UPLOAD_ACCEPT = 'audio/*,.webm,.ogg,.m4a,.mp4,.mp3,.wav,.aac,.flac,.opus';
export const DEFAULT_UPLOAD_TITLE = 'Uploaded recording';

export const UPLOAD_TEXTS = {
  tooLarge: 'Browser uploads are limited to ~4 MB. For longer recordings, capture with the Lumra extension or desktop app.',
  createFailed: "Couldn't create the meeting.",
  status413: 'That file is too large for a browser upload. Use the extension or desktop app for long recordings.',
  status422: 'No speech was detected in that recording.',
  status415: "That file type isn't supported. Upload an audio recording (m4a, mp3, wav, …).",
  processFailed: "Couldn't process that recording. Please try again.",
  failed: 'Upload failed. Please try again.',
} as const;

/** The title offered for a file: its name less the last extension, else the default. */
export function titleFromFileName(name: string): string {
  const dot = name.lastIndexOf('.');
  const base = dot > 0 ? name.slice(0, dot) : dot === 0 ? '' : name;
  return base.trim() || DEFAULT_UPLOAD_TITLE;
}

/** "3.2 MB": the size in MiB with one decimal. */
export function fileSizeText(bytes: number): string {
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** The sentence for a refused processing request, by its status. */
export function processFailureText(err: ServiceError): string {
  if (err.status === 413) return UPLOAD_TEXTS.status413;
  if (err.status === 422) return UPLOAD_TEXTS.status422;
  if (err.status === 415) return UPLOAD_TEXTS.status415;
  return err.serviceText ?? UPLOAD_TEXTS.processFailed;
}

class CreateFailed extends Error {}

export interface BrowserUpload {
  /** The chosen file awaiting its title: the dialog is open while set. */
  file: File | null;
  title: string;
  setTitle: (title: string) => void;
  /** "Preparing…" or "Uploading & processing…" while running. */
  progress: string;
  error: string;
  setError: (text: string) => void;
  choose: (file: File | undefined) => void;
  discard: () => void;
  submit: () => Promise<void>;
}

/** `onDone` gets the new meeting's id once the service has taken the file. */
export function useBrowserUpload(onDone: (meetingId: string) => void): BrowserUpload {
  const [file, setFile] = useState<File | null>(null);
  const [title, setTitle] = useState('');
  const [progress, setProgress] = useState('');
  const [error, setError] = useState('');

  const choose = (chosen: File | undefined) => {
    setError('');
    if (!chosen) return;
    if (chosen.size > UPLOAD_LIMIT_BYTES) {
      setError(UPLOAD_TEXTS.tooLarge);
      return;
    }
    setFile(chosen);
    setTitle(titleFromFileName(chosen.name));
  };

  const submit = async () => {
    if (!file) return;
    const chosen = file;
    const meetingTitle = title.trim() || DEFAULT_UPLOAD_TITLE;
    setFile(null);
    setError('');
    setProgress('Preparing…');
    let meetingId: string | null = null;
    try {
      meetingId = await createUploadMeeting(meetingTitle).catch((err: unknown) => {
        throw new CreateFailed(UPLOAD_TEXTS.createFailed, { cause: err });
      });
      setProgress('Uploading & processing…');
      await processFile(meetingId, chosen);
    } catch (err) {
      if (meetingId) void deleteMeeting(meetingId).catch(() => undefined);
      setProgress('');
      if (err instanceof ServiceError) {
        setError(processFailureText(err));
      } else {
        console.error('Upload failed:', err);
        const message = err instanceof Error ? err.message : '';
        setError(message.trim() ? message : UPLOAD_TEXTS.failed);
      }
      return;
    }
    setProgress('');
    onDone(meetingId);
  };

  return { file, title, setTitle, progress, error, setError, choose, discard: () => setFile(null), submit };
}
