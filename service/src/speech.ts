import fs from 'node:fs/promises';
import { parseWavHeader, type WavInfo } from './wav.js';

// Where a recording holds speech, judged by loudness alone: the stand-in has no recogniser, so this
// is all it can honestly say about what was said. Frames of 20 ms are compared with a threshold set
// from the track's own noise floor, and short gaps and blips are smoothed away.

export interface SpeechSpan {
  startMs: number;
  endMs: number;
}

export interface SpeechAnalysis {
  durationSeconds: number;
  spans: SpeechSpan[];
}

export const FRAME_MS = 20;
const READ_BYTES = 1 << 20;
const HEADER_BYTES = 64 * 1024;
/** Quieter than this is never speech, whatever the noise floor. */
const ABSOLUTE_FLOOR_DB = -50;
/** Speech stands this far above the quiet frames… */
const ABOVE_FLOOR_DB = 10;
/** …but never needs to be louder than this far under the loud frames (a track that is all speech). */
const BELOW_PEAK_DB = 15;
/** Pauses shorter than this stay inside one span. */
const BRIDGE_MS = 400;
/** Spans shorter than this are clicks, not speech. */
const MIN_SPAN_MS = 250;
export const SILENT_DB = -120;

/** A track's loudness, frame by frame. */
export interface TrackLevels {
  durationSeconds: number;
  /** Mean power of each FRAME_MS frame in dB full scale. */
  levels: number[];
}

/** Reads a 16-bit PCM WAV file's loudness, frame by frame; null when it is not such a file. */
export async function analyseLevels(file: string): Promise<TrackLevels | null> {
  const handle = await fs.open(file, 'r');
  try {
    const size = (await handle.stat()).size;
    const head = Buffer.alloc(Math.min(HEADER_BYTES, size));
    await handle.read(head, 0, head.length, 0);
    const info = parseWavHeader(head, size);
    if (!info || info.bitsPerSample !== 16) return null;
    return { durationSeconds: info.durationSeconds, levels: await frameLevels(handle, info) };
  } finally {
    await handle.close();
  }
}

/** The speech of a track whose loudness is known. */
export function speechOf(track: TrackLevels): SpeechAnalysis {
  return { durationSeconds: track.durationSeconds, spans: speechSpans(track.levels, FRAME_MS, track.durationSeconds * 1000) };
}

/** Reads a 16-bit PCM WAV file and finds its speech; null when it is not such a file. */
export async function analyseSpeech(file: string): Promise<SpeechAnalysis | null> {
  const track = await analyseLevels(file);
  return track ? speechOf(track) : null;
}

export function analyseSpeechInBuffer(bytes: Buffer): SpeechAnalysis | null {
  const info = parseWavHeader(bytes.subarray(0, HEADER_BYTES), bytes.length);
  if (!info || info.bitsPerSample !== 16) return null;
  const meter = new FrameMeter(info);
  meter.add(bytes.subarray(info.dataOffset, info.dataOffset + info.dataBytes));
  return { durationSeconds: info.durationSeconds, spans: speechSpans(meter.finish(), FRAME_MS, info.durationSeconds * 1000) };
}

async function frameLevels(handle: fs.FileHandle, info: WavInfo): Promise<number[]> {
  const meter = new FrameMeter(info);
  const buffer = Buffer.alloc(READ_BYTES);
  let position = info.dataOffset;
  const end = info.dataOffset + info.dataBytes;
  while (position < end) {
    const { bytesRead } = await handle.read(buffer, 0, Math.min(READ_BYTES, end - position), position);
    if (bytesRead === 0) break;
    meter.add(buffer.subarray(0, bytesRead));
    position += bytesRead;
  }
  return meter.finish();
}

/** Mean power per frame in dB full scale, channels averaged, fed with data in any slicing. */
class FrameMeter {
  private readonly frameSamples: number;
  private readonly frameBytes: number;
  private carry = Buffer.alloc(0);
  private sum = 0;
  private count = 0;
  private readonly levels: number[] = [];

  constructor(private readonly info: WavInfo) {
    this.frameSamples = Math.max(1, Math.round((info.sampleRate * FRAME_MS) / 1000));
    this.frameBytes = info.channels * 2;
  }

  add(chunk: Buffer): void {
    let data = this.carry.length ? Buffer.concat([this.carry, chunk]) : chunk;
    const whole = data.length - (data.length % this.frameBytes);
    // A typed view needs an even offset; copying the odd case keeps the fast path for the rest.
    if (data.byteOffset % 2 !== 0) data = Buffer.from(data);
    const samples = new Int16Array(data.buffer, data.byteOffset, whole / 2);
    const channels = this.info.channels;
    const scale = 1 / (channels * 32768);
    // Locals in the hot loop: this runs once per sample of an hour-long recording.
    let sum = this.sum;
    let count = this.count;
    const frameSamples = this.frameSamples;
    for (let at = 0; at < samples.length; at += channels) {
      let mixed = samples[at]!;
      for (let c = 1; c < channels; c += 1) mixed += samples[at + c]!;
      const sample = mixed * scale;
      sum += sample * sample;
      count += 1;
      if (count === frameSamples) {
        this.levels.push(level(sum / count));
        sum = 0;
        count = 0;
      }
    }
    this.sum = sum;
    this.count = count;
    this.carry = Buffer.from(data.subarray(whole));
  }

  finish(): number[] {
    if (this.count > 0) this.close();
    return this.levels;
  }

  private close(): void {
    this.levels.push(level(this.sum / this.count));
    this.sum = 0;
    this.count = 0;
  }
}

function level(power: number): number {
  return power > 0 ? Math.max(SILENT_DB, 10 * Math.log10(power)) : SILENT_DB;
}

function percentile(sorted: number[], fraction: number): number {
  return sorted[Math.min(sorted.length - 1, Math.floor(fraction * sorted.length))]!;
}

/** Spans of frames louder than the track's speech threshold, smoothed. */
/** How loud a frame of a track with these levels must be to count as speech. */
export function speechThreshold(levels: number[]): number {
  const sorted = [...levels].sort((a, b) => a - b);
  return Math.max(ABSOLUTE_FLOOR_DB, Math.min(percentile(sorted, 0.1) + ABOVE_FLOOR_DB, percentile(sorted, 0.95) - BELOW_PEAK_DB));
}

export function speechSpans(levels: number[], frameMs: number, durationMs: number): SpeechSpan[] {
  if (levels.length === 0) return [];
  const threshold = speechThreshold(levels);
  const spans: SpeechSpan[] = [];
  let start = -1;
  levels.forEach((level, i) => {
    if (level >= threshold && start < 0) start = i;
    if (level < threshold && start >= 0) {
      spans.push({ startMs: start * frameMs, endMs: i * frameMs });
      start = -1;
    }
  });
  if (start >= 0) spans.push({ startMs: start * frameMs, endMs: Math.round(durationMs) });
  const bridged: SpeechSpan[] = [];
  for (const span of spans) {
    const last = bridged[bridged.length - 1];
    if (last && span.startMs - last.endMs < BRIDGE_MS) last.endMs = span.endMs;
    else bridged.push({ ...span });
  }
  return bridged.filter((span) => span.endMs - span.startMs >= MIN_SPAN_MS);
}
