import type { App } from './app.js';
import type { RecordingResult } from './recordingAnalysis.js';
import type { MeetingRow } from './stores/meetingStore.js';

// The processing of a recording once its files are stored: the result is kept, the meeting turns ready and
// the user hears of it.

export const INTERRUPTED = 'Processing stopped when the stand-in service was restarted. Upload the recording again.';
const UNREADABLE = 'The stand-in could not read this recording.';

/**
 * Meetings left "processing" by a stand-in that stopped would stay so forever (their work lived in
 * that process): they are marked failed when the service starts.
 */
export function failInterruptedProcessing(app: App): void {
  const changes = app.meetings.failAllProcessing(INTERRUPTED);
  if (changes > 0) app.log(`[meetings] ${changes} meeting(s) were still processing when the service stopped; marked failed`);
}

/**
 * Stores the result once the processing time has passed, unless the meeting left "processing" meanwhile
 * (deleted, or processed again); with no delay, before the caller answers.
 */
export async function finishProcessing(app: App, row: MeetingRow, work: () => Promise<RecordingResult>): Promise<void> {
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
