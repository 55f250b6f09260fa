import { computeInsights, transcriptFromTracks } from './insights.js';
import type { Insights, Summary, Transcript } from './meetingModel.js';
import { emptySummary } from './meetingModel.js';
import type { SpeechAnalysis } from './speech.js';

// What the stand-in makes of a recording: its length, where each side spoke, the figures that
// follow from that, and a summary that says plainly what it did and did not do.

export const YOU = 'You';
export const OTHERS = 'Others';

export interface RecordingResult {
  durationSeconds: number | null;
  transcript: Transcript | null;
  insights: Insights | null;
  summary: Summary;
}

export interface TrackAnalysis {
  speaker: string | null;
  analysis: SpeechAnalysis;
}

function spoken(ms: number): string {
  const seconds = Math.round(ms / 1000);
  if (seconds < 60) return `${seconds} s`;
  const minutes = Math.round(seconds / 60);
  return minutes < 60 ? `${minutes} min` : `${Math.floor(minutes / 60)} h ${minutes % 60} min`;
}

const INTRO =
  '<p>This meeting was processed by Lumra’s local stand-in service, which stores recordings without transcribing or ' +
  'summarising them. Nothing here was written by a recogniser or a summariser.</p>';

/** Whether a summary is the stand-in's own note rather than one somebody wrote. */
export function isStandinSummary(html: string): boolean {
  return html.startsWith(INTRO);
}

/** The result for a recording whose sound was measured, track by track. */
export function resultFromTracks(title: string | null, durationSeconds: number, tracks: TrackAnalysis[]): RecordingResult {
  const transcript = transcriptFromTracks(tracks.map((t) => ({ speaker: t.speaker, spans: t.analysis.spans })));
  const insights = computeInsights(transcript, null);
  const talk = tracks
    .map((t) => {
      const ms = t.analysis.spans.reduce((sum, s) => sum + s.endMs - s.startMs, 0);
      return t.speaker ? `${t.speaker} ${spoken(ms)}` : `${spoken(ms)} in all`;
    })
    .join(', ');
  const found = transcript.segments.length
    ? `It found speech by its loudness: ${talk}. The transcript marks where, without the words.`
    : 'It found no speech in it.';
  const summary = emptySummary(title);
  summary.summaryHtml = `${INTRO}<p>Length: ${spoken(durationSeconds * 1000)}. ${found}</p>`;
  return { durationSeconds, transcript, insights, summary };
}

/** The result for a recording in a format whose sound the stand-in does not read. */
export function resultUnmeasured(title: string | null, contentType: string): RecordingResult {
  const summary = emptySummary(title);
  summary.summaryHtml = `${INTRO}<p>It kept this ${contentType} file as it came, but measures sound only in 16-bit WAV files, so it has no length or speech for it.</p>`;
  return { durationSeconds: null, transcript: null, insights: null, summary };
}
