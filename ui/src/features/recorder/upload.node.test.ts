// @vitest-environment node
// The desktop upload route against a real stand-in service: the blob library refuses jsdom's Blob and
// uses its own fetch, so this runs in Node and talks HTTP for real.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

const SERVICE_MAIN = path.resolve(import.meta.dirname, '../../../../service/dist/main.js');
const SAMPLE_RATE = 48_000;

let service: ChildProcess;
let dataDir: string;
let base = '';
let email = '';
let token = '';

/** A mono 16-bit WAV of the given length: a 440 Hz tone. */
function wav(seconds: number): Uint8Array<ArrayBuffer> {
  const samples = Math.round(seconds * SAMPLE_RATE);
  const buffer = Buffer.alloc(44 + samples * 2);
  buffer.write('RIFF', 0, 'ascii');
  buffer.writeUInt32LE(36 + samples * 2, 4);
  buffer.write('WAVEfmt ', 8, 'ascii');
  buffer.writeUInt32LE(16, 16);
  buffer.writeUInt16LE(1, 20);
  buffer.writeUInt16LE(1, 22);
  buffer.writeUInt32LE(SAMPLE_RATE, 24);
  buffer.writeUInt32LE(SAMPLE_RATE * 2, 28);
  buffer.writeUInt16LE(2, 32);
  buffer.writeUInt16LE(16, 34);
  buffer.write('data', 36, 'ascii');
  buffer.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i += 1) buffer.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / SAMPLE_RATE)), 44 + i * 2);
  return new Uint8Array(buffer.buffer.slice(buffer.byteOffset, buffer.byteOffset + buffer.length)) as Uint8Array<ArrayBuffer>;
}

const wavBlob = (seconds: number) => new Blob([wav(seconds)], { type: 'audio/wav' });

interface StoredMeeting {
  id: string;
  status: string;
  hasAudio: boolean;
  durationSeconds: number | null;
  audioUrl: string | null;
  micUrl: string | null;
  tabUrl: string | null;
  files: Record<'audio' | 'mic' | 'tab', { size: number; wav: { durationSeconds: number } | null } | null>;
}

async function storedMeeting(id: string): Promise<StoredMeeting> {
  const body = (await (await fetch(`${base}/__test/meetings?email=${encodeURIComponent(email)}`)).json()) as { meetings: StoredMeeting[] };
  return body.meetings.find((m) => m.id === id)!;
}

async function startService(): Promise<string> {
  dataDir = mkdtempSync(path.join(tmpdir(), 'lumra-upload-test-'));
  service = spawn(process.execPath, [SERVICE_MAIN], {
    env: {
      ...process.env,
      LUMRA_STANDIN_PORT: '0',
      LUMRA_STANDIN_DATA: dataDir,
      LUMRA_STANDIN_TEST_HOOKS: '1',
      LUMRA_STANDIN_QUIET: '1',
      LUMRA_STANDIN_PROCESSING_MS: '0',
    },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    let out = '';
    service.stdout!.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      const m = /listening on (http:\/\/[\d.]+:\d+)/.exec(out);
      if (m) resolve(m[1]!);
    });
    service.once('exit', (code) => reject(new Error(`stand-in exited early (${code}): ${out}`)));
  });
}

async function post(pathname: string, body: unknown): Promise<Response> {
  return fetch(`${base}${pathname}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
}

beforeAll(async () => {
  base = await startService();
  // The upload library reads its storage address from the environment; plain-HTTP storage must be
  // addressed as localhost.
  process.env.VERCEL_BLOB_API_URL = `${base.replace('127.0.0.1', 'localhost')}/blob`;
  email = `upload-${Date.now()}@example.com`;
  expect((await post('/api/auth/signup', { email, password: 'upload-password' })).ok).toBe(true);
  const { code } = (await (await fetch(`${base}/__test/mail?email=${encodeURIComponent(email)}`)).json()) as { code: string };
  token = ((await (await post('/api/auth/verify', { email, code })).json()) as { token: string }).token;
}, 30_000);

afterAll(() => {
  service?.kill();
  if (!process.env.KEEP) rmSync(dataDir, { recursive: true, force: true });
});

beforeEach(() => {
  // A browser-like page whose service address is the test's stand-in.
  const store = new Map<string, string>([
    ['lumra_backend', base],
    ['lumra_token', token],
  ]);
  vi.stubGlobal('window', {
    localStorage: {
      getItem: (k: string) => store.get(k) ?? null,
      setItem: (k: string, v: string) => void store.set(k, v),
      removeItem: (k: string) => void store.delete(k),
    },
  });
  vi.resetModules();
});

describe('desktop upload route', () => {
  it('stores all three files, multipart included, and processing reads the mix', async () => {
    const { createMeeting, uploadAndProcess } = await import('./upload');
    const id = await createMeeting('desktop', 'desktop');
    const mix = wavBlob(100); // over 8 MiB: more than one part
    await uploadAndProcess(id, { mix, mic: wavBlob(2), sys: wavBlob(2) });
    const m = await storedMeeting(id);
    expect(m.status).toBe('ready');
    expect(m.hasAudio).toBe(true);
    expect(m.durationSeconds).toBeCloseTo(100, 3);
    expect(m.files.audio!.size).toBe(mix.size);
    expect(m.files.mic!.wav!.durationSeconds).toBeCloseTo(2, 3);
    expect(m.files.tab!.size).toBe(wav(2).length);
    expect(m.audioUrl).toMatch(new RegExp(`/blob/files/meetings/${id}/audio\\.wav$`));
    expect(m.micUrl).toMatch(/\/mic\.wav$/);
    expect(m.tabUrl).toMatch(/\/tab\.wav$/);

    const audio = await fetch(`${base}/api/meetings/${id}/audio`, { headers: { Authorization: `Bearer ${token}` } });
    expect(audio.status).toBe(200);
    expect((await audio.arrayBuffer()).byteLength).toBe(mix.size);
    expect((await fetch(`${base}/api/meetings/${id}/audio`)).status).toBe(401);
  }, 60_000);

  it.each([
    ['a missing mic channel', { mic: false, sys: true }, { mic: null, tab: 'tab' }],
    ['only the mix', { mic: false, sys: false }, { mic: null, tab: null }],
  ])('with %s sends null for the absent parts', async (_label, have, expected) => {
    const { createMeeting, uploadAndProcess } = await import('./upload');
    const id = await createMeeting('desktop', 'desktop');
    await uploadAndProcess(id, { mix: wavBlob(1), mic: have.mic ? wavBlob(1) : null, sys: have.sys ? wavBlob(1) : null });
    const m = await storedMeeting(id);
    expect(m.micUrl).toBe(expected.mic);
    if (expected.tab) expect(m.tabUrl).toMatch(/\/tab\.wav$/);
    else expect(m.tabUrl).toBeNull();
    expect(m.files.mic).toBeNull();
  }, 30_000);

  it.each([
    [{ status: 500, error: 'Transcriber is down.' }, 'Transcriber is down.'],
    [{ status: 500 }, 'Processing failed (500)'],
  ])('a processing reply %j fails with %s', async (failure, message) => {
    const { createMeeting, uploadAndProcess } = await import('./upload');
    const id = await createMeeting('desktop', 'desktop');
    await post('/__test/fail-next', { path: `/api/meetings/${id}/process`, ...failure });
    await expect(uploadAndProcess(id, { mix: wavBlob(1), mic: null, sys: null })).rejects.toThrow(message);
  }, 30_000);

  it('after Stop: reads the files beside the mix, stores the .sys channel as "tab" and returns the meeting', async () => {
    const files: Record<string, string> = {
      '/tmp/lumra-42.wav': Buffer.from(wav(1.5)).toString('base64'),
      '/tmp/lumra-42.sys.wav': Buffer.from(wav(1.5)).toString('base64'),
    };
    const win = (globalThis as unknown as { window: Record<string, unknown> }).window;
    win.__LUMRA_BRIDGE__ = {
      invoke: async (cmd: string, args?: { path?: string }) => {
        if (cmd === 'secret_get') return token;
        if (cmd === 'stop_capture') return '/tmp/lumra-42.wav';
        if (cmd === 'discard_recording') return null;
        if (cmd === 'read_recording_base64') {
          const text = files[args!.path!];
          if (text === undefined) throw `read ${args!.path}: No such file or directory`;
          return text;
        }
        throw `unknown command: ${cmd}`;
      },
      listen: async () => () => undefined,
    };
    const { uploadDesktopRecording } = await import('./upload');
    await (await import('../../lib/session')).loadSessionToken();
    const phases: string[] = [];
    const id = await uploadDesktopRecording(() => phases.push('processing'));
    expect(phases).toEqual(['processing']);
    const m = await storedMeeting(id);
    expect(m.micUrl).toBeNull();
    expect(m.tabUrl).toMatch(new RegExp(`meetings/${id}/tab\\.wav$`));
    expect(m.durationSeconds).toBeCloseTo(1.5, 3);
  }, 30_000);

  it('a failed attempt keeps the files and its meeting; the retry reuses that meeting, then discards the files', async () => {
    const mixPath = '/r/lumra-44.wav';
    const win = (globalThis as unknown as { window: { localStorage: Storage } & Record<string, unknown> }).window;
    const remembered = () => JSON.parse(win.localStorage.getItem('lumra_pending_meetings') ?? '{}') as Record<string, string>;
    const discarded: string[] = [];
    let reads = 0;
    win.__LUMRA_BRIDGE__ = {
      invoke: async (cmd: string, args?: { path?: string }) => {
        if (cmd === 'secret_get') return token;
        if (cmd === 'discard_recording') return void discarded.push(args!.path!);
        if (cmd === 'read_recording_base64') {
          if (args!.path !== mixPath) throw `read ${args!.path}: No such file or directory`;
          // The first attempt's processing request fails, as a service that is down would answer.
          if ((reads += 1) === 1) await post('/__test/fail-next', { path: `/api/meetings/${remembered()[mixPath]}/process`, status: 500 });
          return Buffer.from(wav(1)).toString('base64');
        }
        throw `unexpected command: ${cmd}`;
      },
      listen: async () => () => undefined,
    };
    const { uploadRecording } = await import('./upload');
    await (await import('../../lib/session')).loadSessionToken();
    const before = (await (await fetch(`${base}/__test/meetings?email=${encodeURIComponent(email)}`)).json()) as { meetings: unknown[] };

    await expect(uploadRecording(mixPath, () => undefined)).rejects.toThrow('Processing failed (500)');
    const first = remembered()[mixPath];
    expect(first).toMatch(/^mtg_/);
    expect(discarded).toEqual([]);

    const id = await uploadRecording(mixPath, () => undefined);
    expect(id).toBe(first);
    expect((await storedMeeting(id)).status).toBe('ready');
    const after = (await (await fetch(`${base}/__test/meetings?email=${encodeURIComponent(email)}`)).json()) as { meetings: unknown[] };
    expect(after.meetings.length).toBe(before.meetings.length + 1);
    expect(discarded).toEqual([mixPath]);
    expect(remembered()).toEqual({});

    // A remembered meeting the service no longer has is replaced by a new one.
    win.localStorage.setItem('lumra_pending_meetings', JSON.stringify({ [mixPath]: 'mtg_gone' }));
    const fresh = await uploadRecording(mixPath, () => undefined);
    expect(fresh).not.toBe('mtg_gone');
    expect((await storedMeeting(fresh)).hasAudio).toBe(true);
  }, 60_000);

  it('streams the files from the shell’s recordings address and reports progress across all three', async () => {
    const files = new Map<string, Uint8Array<ArrayBuffer>>([
      ['lumra-43.wav', wav(100)], // over 8 MiB: more than one part
      ['lumra-43.mic.wav', wav(2)],
      ['lumra-43.sys.wav', wav(2)],
    ]);
    const realFetch = globalThis.fetch;
    // Only the shell's own addresses are answered here; the stand-in is reached for real.
    vi.stubGlobal('fetch', (input: RequestInfo | URL, init?: RequestInit) => {
      const url = String(input instanceof Request ? input.url : input);
      if (!url.startsWith('lumra-app://app/recordings/')) return realFetch(input, init);
      const body = files.get(decodeURIComponent(url.slice('lumra-app://app/recordings/'.length)));
      return Promise.resolve(body ? new Response(body, { headers: { 'Content-Type': 'audio/wav' } }) : new Response('gone', { status: 404 }));
    });
    const win = (globalThis as unknown as { window: Record<string, unknown> }).window;
    win.__LUMRA_BRIDGE__ = {
      invoke: async (cmd: string) => {
        if (cmd === 'secret_get') return token;
        if (cmd === 'stop_capture') return '/home/u/.local/share/lumra/recordings/lumra-43.wav';
        if (cmd === 'discard_recording') return null;
        throw `unexpected command: ${cmd}`; // nothing goes through Base64
      },
      listen: async () => () => undefined,
    };
    const { uploadDesktopRecording } = await import('./upload');
    await (await import('../../lib/session')).loadSessionToken();
    const progress: number[] = [];
    const id = await uploadDesktopRecording(() => undefined, (percent) => progress.push(percent));
    const m = await storedMeeting(id);
    expect(m.files.audio!.size).toBe(files.get('lumra-43.wav')!.length);
    expect(m.files.mic!.size).toBe(files.get('lumra-43.mic.wav')!.length);
    expect(m.files.tab!.size).toBe(files.get('lumra-43.sys.wav')!.length);
    expect(progress[0]).toBe(0);
    expect(progress.at(-1)).toBe(100);
    expect(progress).toEqual([...progress].sort((a, b) => a - b));
    expect(new Set(progress).size).toBe(progress.length);
  }, 60_000);

  it('a token request for another meeting’s path is refused', async () => {
    const { createMeeting } = await import('./upload');
    const id = await createMeeting('desktop', 'desktop');
    const response = await fetch(`${base}/api/meetings/${id}/upload-token`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
      body: JSON.stringify({
        type: 'blob.generate-client-token',
        payload: { pathname: 'meetings/mtg_other/audio.wav', clientPayload: '{"kind":"audio"}', multipart: true },
      }),
    });
    expect(response.status).toBe(400);
  });
});
