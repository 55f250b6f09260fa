import fs from 'node:fs';

export interface WavInfo {
  channels: number;
  sampleRate: number;
  bitsPerSample: number;
  dataBytes: number;
  /** Where the samples start in the file. */
  dataOffset: number;
  durationSeconds: number;
}

const HEADER_SCAN_BYTES = 64 * 1024;

/** Reads a RIFF/WAVE file's format and data chunk sizes; null when it is not a PCM WAV file. */
export function readWavInfo(file: string): WavInfo | null {
  let fd: number | null = null;
  try {
    fd = fs.openSync(file, 'r');
    const fileSize = fs.fstatSync(fd).size;
    const head = Buffer.alloc(Math.min(HEADER_SCAN_BYTES, fileSize));
    fs.readSync(fd, head, 0, head.length, 0);
    return parseWavHeader(head, fileSize);
  } catch {
    return null;
  } finally {
    if (fd !== null) fs.closeSync(fd);
  }
}

export function parseWavHeader(head: Buffer, fileSize: number): WavInfo | null {
  if (head.length < 12 || head.toString('ascii', 0, 4) !== 'RIFF' || head.toString('ascii', 8, 12) !== 'WAVE') {
    return null;
  }
  let offset = 12;
  let format: { channels: number; sampleRate: number; bitsPerSample: number } | null = null;
  while (offset + 8 <= head.length) {
    const id = head.toString('ascii', offset, offset + 4);
    const size = head.readUInt32LE(offset + 4);
    const body = offset + 8;
    if (id === 'fmt ' && body + 16 <= head.length) {
      format = {
        channels: head.readUInt16LE(body + 2),
        sampleRate: head.readUInt32LE(body + 4),
        bitsPerSample: head.readUInt16LE(body + 14),
      };
    } else if (id === 'data') {
      if (!format || format.channels === 0 || format.sampleRate === 0 || format.bitsPerSample === 0) return null;
      // Writers that stream may leave the size unset; the rest of the file is the data then.
      const dataBytes = Math.min(size, fileSize - body);
      const frameBytes = format.channels * (format.bitsPerSample / 8);
      return { ...format, dataBytes, dataOffset: body, durationSeconds: dataBytes / frameBytes / format.sampleRate };
    }
    offset = body + size + (size % 2);
  }
  return null;
}

/** A mono 16-bit PCM WAV file holding the given samples. */
export function encodeWav16(samples: Int16Array, sampleRate: number): Buffer {
  const out = Buffer.alloc(44 + samples.length * 2);
  out.write('RIFF', 0, 'ascii');
  out.writeUInt32LE(36 + samples.length * 2, 4);
  out.write('WAVEfmt ', 8, 'ascii');
  out.writeUInt32LE(16, 16);
  out.writeUInt16LE(1, 20);
  out.writeUInt16LE(1, 22);
  out.writeUInt32LE(sampleRate, 24);
  out.writeUInt32LE(sampleRate * 2, 28);
  out.writeUInt16LE(2, 32);
  out.writeUInt16LE(16, 34);
  out.write('data', 36, 'ascii');
  out.writeUInt32LE(samples.length * 2, 40);
  Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength).copy(out, 44);
  return out;
}

/** A tone at `hz` during each span (seconds) and silence elsewhere: a stand-in for speech in fixtures and tests. */
export function toneBursts(seconds: number, spans: Array<[number, number]>, sampleRate = 16_000, hz = 440): Int16Array {
  const samples = new Int16Array(Math.round(seconds * sampleRate));
  for (const [from, to] of spans) {
    for (let i = Math.round(from * sampleRate); i < Math.min(samples.length, Math.round(to * sampleRate)); i += 1) {
      samples[i] = Math.round(8000 * Math.sin((2 * Math.PI * hz * i) / sampleRate));
    }
  }
  return samples;
}
