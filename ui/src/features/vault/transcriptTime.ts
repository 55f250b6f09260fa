import type { Segment } from './api';

// The transcript editor's time field: "m:ss" or "h:mm:ss", digits only, no group left empty.
const CLOCK = /^(\d+):(\d+)(?::(\d+))?$/;

/** Milliseconds for a typed position, or null when the text is not two or three groups of digits. */
export function parseClock(text: string): number | null {
  const match = CLOCK.exec(text.trim());
  if (!match) return null;
  const [, a, b, c] = match;
  const [hours, minutes, seconds] = c === undefined ? [0, Number(a), Number(b)] : [Number(a), Number(b), Number(c)];
  return ((hours * 60 + minutes) * 60 + seconds) * 1000;
}

/** The line with a new start; its end never falls before the start. */
export function withStart(segment: Segment, startMs: number): Segment {
  return { ...segment, startMs, endMs: Math.max(startMs, segment.endMs) };
}

/** A new empty line after the last one, starting where it ends. */
export function nextLine(segments: Segment[]): Segment {
  const at = segments.length ? segments[segments.length - 1]!.endMs : 0;
  return { speaker: null, text: '', startMs: at, endMs: at };
}

/** What is saved: texts and speakers trimmed, blank speakers null, lines without text dropped. */
export function cleanSegments(segments: Segment[]): Segment[] {
  return segments
    .map((s) => ({ ...s, text: s.text.trim(), speaker: s.speaker?.trim() || null }))
    .filter((s) => s.text !== '');
}
