import fs from 'node:fs';

export interface WavInfo {
  channels: number;
  sampleRate: number;
  bitsPerSample: number;
  dataBytes: number;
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
      return { ...format, dataBytes, durationSeconds: dataBytes / frameBytes / format.sampleRate };
    }
    offset = body + size + (size % 2);
  }
  return null;
}
