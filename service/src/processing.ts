import fs from 'node:fs';
import type { App } from './app.js';
import { sniffAudio, type AudioKind } from './audioFormat.js';
import type { BlobStore } from './blobStore.js';
import { OTHERS, YOU, resultFromTracks, resultUnmeasured, type RecordingResult, type TrackAnalysis } from './recordingAnalysis.js';
import { withoutEcho } from './echoInMic.js';
import { analyseLevels, analyseSpeechInBuffer, speechOf, type TrackLevels } from './speech.js';
import type { MeetingRow } from './stores/meetingStore.js';
import { readWavInfo } from './wav.js';

// The processing of a recording once its files are stored: the result is kept, the meeting turns ready and
// the user hears of it. Everything it needs is stored first, so processing that a restart cut short runs
// again from the same files.

export const INTERRUPTED = 'Processing stopped when the stand-in service was restarted. Upload the recording again.';
export const UPLOAD_UNFINISHED = 'The upload of this recording did not finish, so the service never had all of it. Upload it again.';
const UNREADABLE = 'The stand-in could not read this recording.';
/** How often the leftovers of abandoned uploads are looked for while the service runs. */
const SWEEP_INTERVAL_MS = 10 * 60 * 1000;

type Work = () => Promise<RecordingResult>;

/**
 * Stores the result once the processing time has passed, unless the meeting left "processing" meanwhile
 * (deleted, or processed again); with no delay, before the caller answers.
 */
export async function finishProcessing(app: App, row: MeetingRow, work: Work): Promise<void> {
  const started = Date.now();
  const complete = async () => {
    try {
      const result = await work();
      const wait = app.config.processingMs - (Date.now() - started);
      if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait).unref());
      if (app.meetings.status(row.id) !== 'processing') return;
      app.meetings.saveContent(row, { summary: result.summary, transcript: result.transcript, insights: result.insights });
      app.meetings.markReady(row.id, result.durationSeconds);
      app.notifications.add(row.user_id, { type: 'meeting_ready', title: `${row.title ?? 'Your recording'} is ready`, meetingId: row.id });
    } catch (err) {
      app.log(`[meetings] ${row.id}: processing failed: ${err instanceof Error ? err.message : String(err)}`);
      app.meetings.markFailed(row.id, UNREADABLE);
    }
  };
  if (app.config.processingMs > 0) void complete();
  else await complete();
}

/**
 * The work for a desktop recording's stored files: the microphone is the user and the system audio
 * everyone else; without either, the mix is one voice of nobody in particular. Null when the mix is
 * not there or is no readable WAV file.
 */
export function desktopWork(blobs: BlobStore, row: MeetingRow): { work: Work; durationSeconds: number } | null {
  const fileOf = (url: string | null) => (url ? (blobs.blobForUrl(url, row.user_id)?.file ?? null) : null);
  const mix = fileOf(row.audio_url);
  const info = mix ? readWavInfo(mix) : null;
  if (!mix || !info) return null;
  const channels = [
    { file: fileOf(row.mic_url), speaker: YOU },
    { file: fileOf(row.tab_url), speaker: OTHERS },
  ].filter((c): c is { file: string; speaker: string } => c.file !== null);
  const tracks = channels.length ? channels : [{ file: mix, speaker: null }];
  const work = async () => {
    const levels: TrackLevels[] = [];
    for (const track of tracks) {
      const measuredLevels = await analyseLevels(track.file);
      if (!measuredLevels) return resultUnmeasured(row.title, 'audio/wav');
      levels.push(measuredLevels);
    }
    // The microphone's frames that the system track's echo explains are not the user talking.
    const mic = tracks.findIndex((t) => t.speaker === YOU);
    const system = tracks.findIndex((t) => t.speaker === OTHERS);
    if (mic >= 0 && system >= 0) levels[mic] = { ...levels[mic]!, levels: withoutEcho(levels[mic]!.levels, levels[system]!.levels) };
    const measured: TrackAnalysis[] = tracks.map((t, i) => ({ speaker: t.speaker, analysis: speechOf(levels[i]!) }));
    return resultFromTracks(row.title, info.durationSeconds, measured);
  };
  return { work, durationSeconds: info.durationSeconds };
}

/** What a browser upload's bytes give: its kind and result, or why the stand-in refuses it. */
export function uploadResult(title: string | null, bytes: Buffer): { kind: AudioKind; result: RecordingResult } | 'not audio' | 'no speech' {
  const kind = sniffAudio(bytes);
  if (!kind) return 'not audio';
  if (kind.extension !== 'wav') return { kind, result: resultUnmeasured(title, kind.contentType) };
  const analysis = analyseSpeechInBuffer(bytes);
  if (analysis && analysis.spans.length === 0) return 'no speech';
  const result = analysis ? resultFromTracks(title, analysis.durationSeconds, [{ speaker: null, analysis }]) : resultUnmeasured(title, kind.contentType);
  return { kind, result };
}

/** The work that a restart interrupted, from the meeting's stored files; null when they are gone. */
function storedWork(blobs: BlobStore, row: MeetingRow): Work | null {
  if (row.audio_url) return desktopWork(blobs, row)?.work ?? null;
  if (!row.upload_file || !fs.existsSync(row.upload_file)) return null;
  const upload = uploadResult(row.title, fs.readFileSync(row.upload_file));
  return typeof upload === 'string' ? null : async () => upload.result;
}

function failUnfinishedUploads(app: App, ids: Iterable<string>): void {
  for (const id of ids) {
    if (app.meetings.failUpload(id, UPLOAD_UNFINISHED)) app.log(`[meetings] ${id}: its upload did not finish; marked failed`);
  }
}

/**
 * After a start, what the last run left half done: processing runs again from the stored recordings;
 * meetings still "uploading" that no upload token can finish any more are failed (the app uploads into
 * them again), and the parts of uploads that nobody can finish are removed.
 */
export function recoverAfterRestart(app: App, blobs: BlobStore): void {
  const stalled = new Set(blobs.sweep(true));
  const now = Date.now();
  failUnfinishedUploads(
    app,
    app.meetings.uploading().filter((id) => stalled.has(id) || !app.blobRecords.hasLiveToken(id, now)),
  );
  for (const row of app.meetings.processing()) {
    const work = storedWork(blobs, row);
    if (!work) {
      app.meetings.markFailed(row.id, INTERRUPTED);
      app.log(`[meetings] ${row.id}: was processing when the service stopped and its recording is gone; marked failed`);
      continue;
    }
    app.log(`[meetings] ${row.id}: was processing when the service stopped; processing it again`);
    void finishProcessing(app, row, work);
  }
}

/** Looks for abandoned uploads every few minutes while the service runs; the timer does not keep it alive. */
export function sweepAbandonedUploads(app: App, blobs: BlobStore): NodeJS.Timeout {
  return setInterval(() => failUnfinishedUploads(app, blobs.sweep(false)), SWEEP_INTERVAL_MS).unref();
}
