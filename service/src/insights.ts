import type { Insights, Segment, SpeakerInsight, Transcript } from './meetingModel.js';
import type { SpeechSpan } from './speech.js';

// Figures that need no understanding of the words: who spoke how long, in what share, the longest
// stretch one side held the floor, and how many distinct speakers the transcript names. Questions
// are counted from question marks in the text, so an untranscribed recording has none.

export const UNTRANSCRIBED = '(speech — not transcribed)';

/** Transcript lines for speech spans, one speaker per track, in time order. */
export function transcriptFromTracks(tracks: Array<{ speaker: string | null; spans: SpeechSpan[] }>): Transcript {
  const segments: Segment[] = tracks.flatMap(({ speaker, spans }) =>
    spans.map((span) => ({ speaker, text: UNTRANSCRIBED, startMs: span.startMs, endMs: span.endMs })),
  );
  segments.sort((a, b) => a.startMs - b.startMs || a.endMs - b.endMs);
  return { segments };
}

/** The longest time one speaker talked without another speaker's line starting in between. */
function longestRuns(segments: Segment[]): Map<string, number> {
  const longest = new Map<string, number>();
  let speaker: string | null = null;
  let runStart = 0;
  let runEnd = 0;
  const close = () => {
    if (speaker !== null) longest.set(speaker, Math.max(longest.get(speaker) ?? 0, runEnd - runStart));
  };
  for (const segment of segments) {
    if (segment.speaker === speaker && speaker !== null) {
      runEnd = Math.max(runEnd, segment.endMs);
      continue;
    }
    close();
    speaker = segment.speaker;
    runStart = segment.startMs;
    runEnd = segment.endMs;
  }
  close();
  return longest;
}

export function speakerFigures(transcript: Transcript | null): { speakerInsights: SpeakerInsight[]; totalSpeakers: number } {
  const segments = [...(transcript?.segments ?? [])].sort((a, b) => a.startMs - b.startMs);
  const talk = new Map<string, { talkMs: number; questions: number }>();
  for (const segment of segments) {
    if (!segment.speaker) continue;
    const entry = talk.get(segment.speaker) ?? { talkMs: 0, questions: 0 };
    entry.talkMs += segment.endMs - segment.startMs;
    entry.questions += (segment.text.match(/\?/g) ?? []).length;
    talk.set(segment.speaker, entry);
  }
  const total = [...talk.values()].reduce((sum, entry) => sum + entry.talkMs, 0);
  const longest = longestRuns(segments);
  const speakerInsights = [...talk.entries()]
    .map(([speaker, entry]) => ({
      speaker,
      talkPct: total > 0 ? Math.round((entry.talkMs / total) * 100) : 0,
      talkMs: entry.talkMs,
      questions: entry.questions,
      longestMonologueMs: longest.get(speaker) ?? 0,
      sentiment: '',
    }))
    .sort((a, b) => b.talkMs - a.talkMs);
  return { speakerInsights, totalSpeakers: talk.size };
}

/**
 * Insights from the transcript, keeping what was stored that the stand-in cannot derive itself
 * (topics, chapters and key moments planted by tests or written by hand).
 */
export function computeInsights(transcript: Transcript | null, stored: Insights | null): Insights {
  const { speakerInsights, totalSpeakers } = speakerFigures(transcript);
  return {
    topics: stored?.topics ?? [],
    speakerInsights,
    chapters: stored?.chapters ?? [],
    keyMoments: stored?.keyMoments ?? [],
    conversation: { totalSpeakers },
  };
}
