// Test signals as 16-bit PCM WAV files, the header of a recorded file, and the strength of one frequency in it.
import { readFileSync, writeFileSync } from 'node:fs';

const PCM_FORMAT = 1;
export const HEADER_BYTES = 44;
const FULL_SCALE = 32767;
const FADE_SECONDS = 0.02; // ramps at both ends so a tone starts and stops without a click

/**
 * A tone of `frequency` Hz, `seconds` long, whose level rises and falls `syllableRate` times a second like
 * speech, written as 16-bit PCM with the same samples on every channel.
 */
export function writeToneWav(path, { rate, channels, seconds, frequency, amplitude, syllableRate }) {
  const frames = Math.round(seconds * rate);
  const fade = Math.round(FADE_SECONDS * rate);
  const data = Buffer.alloc(frames * channels * 2);
  for (let i = 0; i < frames; i += 1) {
    const t = i / rate;
    const envelope = 0.6 + 0.4 * Math.sin(2 * Math.PI * syllableRate * t);
    const ramp = Math.min(1, i / fade, (frames - 1 - i) / fade);
    const value = Math.round(FULL_SCALE * amplitude * envelope * ramp * Math.sin(2 * Math.PI * frequency * t));
    for (let c = 0; c < channels; c += 1) data.writeInt16LE(value, (i * channels + c) * 2);
  }
  writeFileSync(path, Buffer.concat([wavHeader(rate, channels, data.length), data]));
}

function wavHeader(rate, channels, dataBytes) {
  const header = Buffer.alloc(HEADER_BYTES);
  header.write('RIFF', 0, 'ascii');
  header.writeUInt32LE(HEADER_BYTES - 8 + dataBytes, 4);
  header.write('WAVE', 8, 'ascii');
  header.write('fmt ', 12, 'ascii');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(PCM_FORMAT, 20);
  header.writeUInt16LE(channels, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * channels * 2, 28);
  header.writeUInt16LE(channels * 2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36, 'ascii');
  header.writeUInt32LE(dataBytes, 40);
  return header;
}

/**
 * Reads a recorded file: its 44-byte header field by field (null when the file is not a 44-byte-header PCM
 * WAV) and its samples as numbers in -1..1 (first channel only).
 */
export function readWav(path) {
  const bytes = readFileSync(path);
  if (bytes.length < HEADER_BYTES || bytes.toString('ascii', 0, 4) !== 'RIFF' || bytes.toString('ascii', 8, 12) !== 'WAVE'
    || bytes.toString('ascii', 12, 16) !== 'fmt ' || bytes.toString('ascii', 36, 40) !== 'data') {
    return null;
  }
  const header = {
    fileBytes: bytes.length,
    riffSize: bytes.readUInt32LE(4),
    fmtSize: bytes.readUInt32LE(16),
    format: bytes.readUInt16LE(20),
    channels: bytes.readUInt16LE(22),
    rate: bytes.readUInt32LE(24),
    byteRate: bytes.readUInt32LE(28),
    blockAlign: bytes.readUInt16LE(32),
    bits: bytes.readUInt16LE(34),
    dataBytes: bytes.readUInt32LE(40),
  };
  const frames = Math.floor((bytes.length - HEADER_BYTES) / Math.max(1, header.blockAlign));
  const samples = new Float32Array(frames);
  for (let i = 0; i < frames; i += 1) samples[i] = bytes.readInt16LE(HEADER_BYTES + i * header.blockAlign) / FULL_SCALE;
  return { header, samples, seconds: frames / Math.max(1, header.rate), bytes };
}

export function peak(samples) {
  let p = 0;
  for (const s of samples) p = Math.max(p, Math.abs(s));
  return p;
}

/** Root-mean-square amplitude of `frequency` in the samples (Goertzel, over the whole buffer). */
export function toneLevel(samples, rate, frequency) {
  const w = (2 * Math.PI * frequency) / rate;
  const coeff = 2 * Math.cos(w);
  let s1 = 0;
  let s2 = 0;
  for (const x of samples) {
    const s0 = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return Math.sqrt(2 * Math.max(0, power)) / Math.max(1, samples.length);
}
