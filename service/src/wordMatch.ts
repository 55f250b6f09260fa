import { storedSummary, storedTranscript } from './meetingModel.js';
import type { MeetingRow } from './stores/meetingStore.js';
import { blockLines, parseSummary } from './summaryModel.js';

// Plain word matching over meetings, all the stand-in does in place of understanding a question:
// which meetings contain the question's words, and the sentences that contain them.

const STOP_WORDS = new Set(
  (
    'a an and any are about after all also am as at be been before but by can could did do does done for from had has have he her ' +
    'him his how i if in into is it its just me meeting meetings mention mentioned my of on or our out over say said she so some ' +
    'than that the their them then there these they this those to up us was we were what when where which who why will with ' +
    'would you your'
  ).split(' '),
);
const MAX_QUOTES = 2;
const MAX_QUOTE_CHARS = 220;

export function keywords(text: string): string[] {
  const words = text.toLowerCase().match(/[\p{L}\p{N}][\p{L}\p{N}'’-]*/gu) ?? [];
  return [...new Set(words.filter((w) => w.length > 1 && !STOP_WORDS.has(w)))];
}

export interface MeetingMatch {
  row: MeetingRow;
  score: number;
  matched: string[];
  quotes: string[];
}

/** The meeting's text as sentences: title, summary, transcript lines. */
function sentencesOf(row: MeetingRow): string[] {
  const summary = storedSummary(row.summary);
  const transcript = storedTranscript(row.transcript);
  // Block ends and line breaks end sentences too, however the text inside them is punctuated.
  const blocks = [row.title ?? '', ...(summary ? parseSummary(summary.summaryHtml).flatMap(blockLines) : [])];
  blocks.push(...(summary?.actionItems.map((item) => item.task) ?? []));
  blocks.push(...(transcript?.segments.map((s) => (s.speaker ? `${s.speaker}: ${s.text}` : s.text)) ?? []));
  return blocks.flatMap((block) => block.split(/(?<=[.!?])\s+|\n+/)).map((s) => s.trim()).filter((s) => /[\p{L}\p{N}]/u.test(s));
}

/** Meetings holding any of the words, best first: more distinct words, then more mentions, then newer. */
export function matchMeetings(rows: MeetingRow[], words: string[]): MeetingMatch[] {
  if (words.length === 0) return [];
  const matches: MeetingMatch[] = [];
  for (const row of rows) {
    const sentences = sentencesOf(row);
    const hits = sentences.map((sentence) => {
      const present = new Set(keywords(sentence));
      return words.filter((word) => present.has(word));
    });
    const matched = words.filter((word) => hits.some((h) => h.includes(word)));
    if (matched.length === 0) continue;
    const mentions = hits.reduce((sum, h) => sum + h.length, 0);
    const quotes = sentences
      .map((sentence, i) => ({ sentence, n: hits[i]!.length }))
      .filter((q) => q.n > 0 && q.sentence !== row.title)
      .sort((a, b) => b.n - a.n)
      .slice(0, MAX_QUOTES)
      .map((q) => (q.sentence.length > MAX_QUOTE_CHARS ? `${q.sentence.slice(0, MAX_QUOTE_CHARS - 1)}…` : q.sentence));
    matches.push({ row, score: matched.length * 1000 + mentions, matched, quotes });
  }
  return matches.sort((a, b) => b.score - a.score || b.row.created_at.localeCompare(a.row.created_at));
}

export function dayOf(iso: string): string {
  return iso.slice(0, 10);
}
