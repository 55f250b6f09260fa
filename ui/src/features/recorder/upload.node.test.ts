// @vitest-environment node
// The desktop upload route against a real stand-in service, over HTTP for real. The shell's part (storing a
// file in blob storage from disk) is played by a fake bridge that speaks the storage's multipart protocol.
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

const PART_BYTES = 8 * 1024 * 1024;

interface ShellUpload {
  path: string;
  pathname: string;
  clientToken: string;
  apiUrl: string;
}

/** Stores `bytes` through the storage's multipart protocol, as the shell does, reporting bytes sent. */
async function storeInParts(upload: ShellUpload, bytes: Uint8Array, onSent: (sent: number) => void): Promise<{ url: string }> {
  const address = `${upload.apiUrl}/mpu?pathname=${encodeURIComponent(upload.pathname)}`;
  const send = async (headers: Record<string, string>, body?: BodyInit) => {
    const response = await fetch(address, { method: 'POST', headers: { authorization: `Bearer ${upload.clientToken}`, 'x-content-type': 'audio/wav', ...headers }, body });
    const reply = (await response.json()) as Record<string, unknown> & { error?: { message?: string } };
    if (!response.ok) throw `upload ${upload.path}: ${reply.error?.message ?? response.status}`;
    return reply;
  };
  const { key, uploadId } = (await send({ 'x-mpu-action': 'create' })) as { key: string; uploadId: string };
  const ids = { 'x-mpu-key': encodeURIComponent(key), 'x-mpu-upload-id': uploadId };
  const parts: Array<{ etag: unknown; partNumber: number }> = [];
  for (let offset = 0, partNumber = 1; offset === 0 || offset < bytes.length; offset += PART_BYTES, partNumber += 1) {
    const part = bytes.slice(offset, offset + PART_BYTES);
    const { etag } = await send({ ...ids, 'x-mpu-action': 'upload', 'x-mpu-part-number': String(partNumber) }, part);
    parts.push({ etag, partNumber });
    onSent(offset + part.length);
    if (bytes.length === 0) break;
  }
  return (await send({ ...ids, 'x-mpu-action': 'complete', 'content-type': 'application/json' }, JSON.stringify(parts))) as { url: string };
}

interface FakeShell {
  discarded: string[];
  uploads: ShellUpload[];
  /** Makes the next `plugin:recordings|upload` fail with this text. */
  refuseNext: string | null;
}

/** The desktop shell for the upload route: its recordings folder holds `files` (full paths). */
function installShell(files: Map<string, Uint8Array>, stopAnswer = ''): FakeShell {
  const shell: FakeShell = { discarded: [], uploads: [], refuseNext: null };
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const win = (globalThis as unknown as { window: Record<string, unknown> }).window;
  const recordings = () =>
    [...files.keys()]
      .filter((p) => !p.endsWith('.mic.wav') && !p.endsWith('.sys.wav'))
      .map((mix) => {
        const base = mix.slice(0, -'.wav'.length);
        const parts = [mix, `${base}.mic.wav`, `${base}.sys.wav`].filter((p) => files.has(p)).map((p) => ({ path: p, bytes: files.get(p)!.length }));
        return { path: mix, startedAt: 1, bytes: parts.reduce((sum, f) => sum + f.bytes, 0), recovered: false, files: parts };
      });
  win.__LUMRA_BRIDGE__ = {
    invoke: async (cmd: string, args?: Record<string, unknown>) => {
      if (cmd === 'secret_get') return token;
      if (cmd === 'stop_capture') return stopAnswer;
      if (cmd === 'list_pending_recordings') return recordings();
      if (cmd === 'discard_recording') {
        const mix = String(args!.path);
        shell.discarded.push(mix);
        for (const p of [mix, mix.replace(/\.wav$/, '.mic.wav'), mix.replace(/\.wav$/, '.sys.wav')]) files.delete(p);
        return null;
      }
      if (cmd === 'plugin:recordings|upload') {
        const upload = args as unknown as ShellUpload;
        shell.uploads.push(upload);
        if (shell.refuseNext !== null) {
          const reason = shell.refuseNext;
          shell.refuseNext = null;
          throw reason;
        }
        const bytes = files.get(upload.path);
        if (!bytes) throw `upload ${upload.path}: No such file or directory (os error 2)`;
        const progress = (sent: number) => listeners.get('upload://progress')?.forEach((h) => h({ path: upload.path, sent, total: bytes.length }));
        return storeInParts(upload, bytes, progress);
      }
      throw `unexpected command: ${cmd}`;
    },
    listen: async (event: string, handler: (payload: unknown) => void) => {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(handler);
      return () => set.delete(handler);
    },
  };
  return shell;
}

async function signedIn(): Promise<void> {
  await (await import('../../lib/session')).loadSessionToken();
}

async function meetingCount(): Promise<number> {
  return ((await (await fetch(`${base}/__test/meetings?email=${encodeURIComponent(email)}`)).json()) as { meetings: unknown[] }).meetings.length;
}

const remembered = () => {
  const win = (globalThis as unknown as { window: { localStorage: Storage } }).window;
  return JSON.parse(win.localStorage.getItem('lumra_pending_meetings') ?? '{}') as Record<string, string>;
};

describe('desktop upload route', () => {
  it('after Stop: the shell stores all three files (the .sys channel as "tab", the mix in parts), processing reads the mix and the files go', async () => {
    const mix = '/home/u/.local/share/lumra/recordings/lumra-43.wav';
    const files = new Map<string, Uint8Array>([
      [mix, wav(100)], // over 8 MiB: more than one part
      [mix.replace('.wav', '.mic.wav'), wav(2)],
      [mix.replace('.wav', '.sys.wav'), wav(3)],
    ]);
    const sizes = [...files.values()].map((b) => b.length);
    const shell = installShell(files, mix);
    const { uploadDesktopRecording } = await import('./upload');
    await signedIn();
    const phases: string[] = [];
    const progress: number[] = [];
    const id = await uploadDesktopRecording(() => phases.push('uploading'), (percent) => progress.push(percent));

    expect(phases).toEqual(['uploading']);
    expect(shell.uploads.map((u) => [u.path.slice(u.path.lastIndexOf('/') + 1), u.pathname])).toEqual([
      ['lumra-43.wav', `meetings/${id}/audio.wav`],
      ['lumra-43.mic.wav', `meetings/${id}/mic.wav`],
      ['lumra-43.sys.wav', `meetings/${id}/tab.wav`],
    ]);
    // Plain-HTTP storage on the service is addressed as localhost.
    expect(shell.uploads[0]!.apiUrl).toBe(`${base.replace('127.0.0.1', 'localhost')}/blob`);
    const m = await storedMeeting(id);
    expect(m.status).toBe('ready');
    expect(m.durationSeconds).toBeCloseTo(100, 3);
    expect([m.files.audio!.size, m.files.mic!.size, m.files.tab!.size]).toEqual(sizes);
    expect(m.tabUrl).toMatch(new RegExp(`/blob/files/meetings/${id}/tab\\.wav$`));
    expect(progress[0]).toBe(0);
    expect(progress.at(-1)).toBe(100);
    expect(progress.length).toBeGreaterThan(3);
    expect(progress).toEqual([...progress].sort((a, b) => a - b));
    expect(new Set(progress).size).toBe(progress.length);
    expect(shell.discarded).toEqual([mix]);
    expect(remembered()).toEqual({});

    const audio = await fetch(`${base}/api/meetings/${id}/audio`, { headers: { Authorization: `Bearer ${token}` } });
    expect((await audio.arrayBuffer()).byteLength).toBe(sizes[0]);
    expect((await fetch(`${base}/api/meetings/${id}/audio`)).status).toBe(401);
  }, 60_000);

  it.each([
    ['a missing mic channel', { mic: false, sys: true }, { mic: null, tab: 'tab' }],
    ['only the mix', { mic: false, sys: false }, { mic: null, tab: null }],
  ])('with %s sends null for the absent parts', async (_label, have, expected) => {
    const mix = `/r/lumra-${Date.now()}.wav`;
    const files = new Map<string, Uint8Array>([[mix, wav(1)]]);
    if (have.mic) files.set(mix.replace('.wav', '.mic.wav'), wav(1));
    if (have.sys) files.set(mix.replace('.wav', '.sys.wav'), wav(1));
    installShell(files);
    const { uploadRecording } = await import('./upload');
    await signedIn();
    const m = await storedMeeting(await uploadRecording(mix, () => undefined));
    expect(m.micUrl).toBe(expected.mic);
    if (expected.tab) expect(m.tabUrl).toMatch(/\/tab\.wav$/);
    else expect(m.tabUrl).toBeNull();
    expect(m.files.mic).toBeNull();
  }, 30_000);

  it.each([
    ['a processing reply with the service’s words', { status: 500, error: 'Transcriber is down.' }, 'Transcriber is down.'],
    ['a processing reply without words', { status: 500 }, 'Processing failed (500)'],
  ])('%s fails with them', async (_label, failure, message) => {
    const mix = `/r/lumra-${Date.now()}.wav`;
    installShell(new Map([[mix, wav(1)]]));
    const { createMeeting, uploadRecording } = await import('./upload');
    await signedIn();
    const id = await createMeeting('desktop', 'desktop');
    (globalThis as unknown as { window: { localStorage: Storage } }).window.localStorage.setItem('lumra_pending_meetings', JSON.stringify({ [mix]: id }));
    await post('/__test/fail-next', { path: `/api/meetings/${id}/process`, ...failure });
    await expect(uploadRecording(mix, () => undefined)).rejects.toThrow(message);
  }, 30_000);

  it('a failed attempt keeps the files and its meeting; the retry reuses that meeting, then discards the files', async () => {
    const mix = '/r/lumra-44.wav';
    const files = new Map([[mix, wav(1)]]);
    const shell = installShell(files);
    const { uploadRecording } = await import('./upload');
    await signedIn();
    const before = await meetingCount();

    shell.refuseNext = `upload ${mix}: could not upload part 1: the storage could not be reached: Connection refused`;
    await expect(uploadRecording(mix, () => undefined)).rejects.toThrow(/^upload \/r\/lumra-44\.wav: could not upload part 1/);
    const first = remembered()[mix];
    expect(first).toMatch(/^mtg_/);
    expect(shell.discarded).toEqual([]);

    const id = await uploadRecording(mix, () => undefined);
    expect(id).toBe(first);
    expect((await storedMeeting(id)).status).toBe('ready');
    expect(await meetingCount()).toBe(before + 1);
    expect(shell.discarded).toEqual([mix]);
    expect(remembered()).toEqual({});

    // A remembered meeting the service no longer has is replaced by a new one.
    files.set(mix, wav(1));
    (globalThis as unknown as { window: { localStorage: Storage } }).window.localStorage.setItem('lumra_pending_meetings', JSON.stringify({ [mix]: 'mtg_gone' }));
    const fresh = await uploadRecording(mix, () => undefined);
    expect(fresh).not.toBe('mtg_gone');
    expect((await storedMeeting(fresh)).hasAudio).toBe(true);
  }, 60_000);

  it('a recording no longer on this computer is an error, and no meeting is made for it', async () => {
    installShell(new Map());
    const { uploadRecording } = await import('./upload');
    await signedIn();
    const before = await meetingCount();
    await expect(uploadRecording('/r/lumra-45.wav', () => undefined)).rejects.toThrow('The recording’s files are no longer on this computer.');
    expect(await meetingCount()).toBe(before);
  });

  it('a listing the shell cannot give is reported in its words, not as a recording that is gone', async () => {
    const mix = '/r/lumra-46.wav';
    installShell(new Map([[mix, wav(1)]]));
    const win = (globalThis as unknown as { window: { __LUMRA_BRIDGE__: { invoke: (cmd: string, args?: unknown) => Promise<unknown> } } }).window;
    const shell = win.__LUMRA_BRIDGE__;
    win.__LUMRA_BRIDGE__ = {
      ...shell,
      invoke: (cmd: string, args?: unknown) =>
        cmd === 'list_pending_recordings' ? Promise.reject('list recordings: Permission denied (os error 13)') : shell.invoke(cmd, args),
    };
    const { uploadRecording } = await import('./upload');
    await signedIn();
    const before = await meetingCount();
    await expect(uploadRecording(mix, () => undefined)).rejects.toBe('list recordings: Permission denied (os error 13)');
    expect(await meetingCount()).toBe(before);
  });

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
