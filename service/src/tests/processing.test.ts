import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, it } from 'node:test';
import { configFromEnv } from '../config.js';
import { UNTRANSCRIBED } from '../insights.js';
import { INTERRUPTED, UPLOAD_UNFINISHED } from '../processing.js';
import { startService } from '../server.js';
import { SILENT_DB, analyseSpeechInBuffer } from '../speech.js';
import { withoutEcho } from '../echoInMic.js';
import { encodeWav16, toneBursts } from '../wav.js';
import { bearer, caller, useService } from './support.js';

const harness = useService({ LUMRA_STANDIN_PROCESSING_MS: '0' });
const { call, newAccount, as } = caller(harness);
const RATE = 16_000;
const SLACK_MS = 40;

const wavOf = (seconds: number, spans: Array<[number, number]>) => encodeWav16(toneBursts(seconds, spans, RATE), RATE);

function near(actual: Array<{ startMs: number; endMs: number }>, expected: Array<[number, number]>, label: string): void {
  assert.equal(actual.length, expected.length, `${label}: ${JSON.stringify(actual)}`);
  actual.forEach((span, i) => {
    assert.ok(Math.abs(span.startMs - expected[i]![0] * 1000) <= SLACK_MS, `${label} start ${span.startMs}`);
    assert.ok(Math.abs(span.endMs - expected[i]![1] * 1000) <= SLACK_MS, `${label} end ${span.endMs}`);
  });
}

describe('speech from loudness', () => {
  it('finds bursts at their times over silence, over steady noise, and in a track that is all speech', () => {
    const noisy = toneBursts(6, [[1, 2], [3.5, 5]], RATE);
    let seed = 1;
    for (let i = 0; i < noisy.length; i += 1) {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      noisy[i] = noisy[i]! + Math.round(((seed / 0x7fffffff) * 2 - 1) * 300); // about -40 dBFS of hiss
    }
    const cases: Array<[string, Buffer, Array<[number, number]>]> = [
      ['silence between', wavOf(6, [[1, 2], [3.5, 5]]), [[1, 2], [3.5, 5]]],
      ['noise between', encodeWav16(noisy, RATE), [[1, 2], [3.5, 5]]],
      ['a pause shorter than 0.4 s stays in the span', wavOf(4, [[0.5, 1.5], [1.8, 3]]), [[0.5, 3]]],
      ['a click shorter than 0.25 s is not speech', wavOf(3, [[1, 1.1]]), []],
      ['all speech', wavOf(3, [[0, 3]]), [[0, 3]]],
      ['all silence', wavOf(3, []), []],
    ];
    for (const [label, bytes, expected] of cases) near(analyseSpeechInBuffer(bytes)!.spans, expected, label);
  });
});

describe('processing a desktop recording', () => {
  const newDesktopMeeting = async (token: string) =>
    ((await as(token)<{ meeting: { id: string } }>('POST', '/api/meetings', { source: 'desktop', platform: 'desktop' })).body).meeting.id;
  const uploadTrack = async (token: string, id: string, kind: string, bytes: Buffer) => {
    const pathname = `meetings/${id}/${kind}.wav`;
    const reply = await as(token)<{ clientToken: string }>('POST', `/api/meetings/${id}/upload-token`, {
      type: 'blob.generate-client-token',
      payload: { pathname, clientPayload: JSON.stringify({ kind }), multipart: false },
    });
    const put = await fetch(`${harness.base}/blob/?pathname=${encodeURIComponent(pathname)}`, {
      method: 'PUT',
      headers: { ...bearer(reply.body.clientToken), 'x-content-type': 'audio/wav' },
      body: new Uint8Array(bytes),
    });
    return ((await put.json()) as { url: string }).url;
  };
  type Figures = Record<string, { talkPct: number; talkMs: number; longestMonologueMs: number }>;
  const figuresOf = (insights: { speakerInsights: Array<{ speaker: string; talkPct: number; talkMs: number; longestMonologueMs: number }> }): Figures =>
    Object.fromEntries(insights.speakerInsights.map((s) => [s.speaker, s]));

  it('gives the microphone’s speech to "You" and the system audio’s to "Others", with real times and figures', async () => {
    const { token } = await newAccount();
    const id = await newDesktopMeeting(token);
    const upload = (kind: string, bytes: Buffer) => uploadTrack(token, id, kind, bytes);
    const mic = wavOf(10, [[1, 3], [6, 7]]);
    const tab = wavOf(10, [[3.5, 5.5]]);
    const body = { audioUrl: await upload('audio', wavOf(10, [[1, 7]])), micUrl: await upload('mic', mic), tabUrl: await upload('tab', tab) };
    assert.equal((await as(token)('POST', `/api/meetings/${id}/process`, body)).status, 200);

    const detail = (
      await as(token)<{
        meeting: { status: string; durationSeconds: number };
        summary: { summaryHtml: string };
        transcript: { segments: Array<{ speaker: string; text: string; startMs: number; endMs: number }> };
        insights: { speakerInsights: Array<{ speaker: string; talkPct: number; talkMs: number; longestMonologueMs: number }>; conversation: { totalSpeakers: number } };
      }>('GET', `/api/meetings/${id}`)
    ).body;
    assert.equal(detail.meeting.status, 'ready');
    assert.equal(detail.meeting.durationSeconds, 10);
    const segments = detail.transcript.segments;
    assert.deepEqual(segments.map((s) => s.speaker), ['You', 'Others', 'You']);
    assert.ok(segments.every((s) => s.text === UNTRANSCRIBED));
    near(segments, [[1, 3], [3.5, 5.5], [6, 7]], 'transcript');
    const figures = figuresOf(detail.insights);
    assert.ok(Math.abs(figures.You!.talkMs - 3000) <= 2 * SLACK_MS && Math.abs(figures.Others!.talkMs - 2000) <= 2 * SLACK_MS);
    assert.deepEqual([figures.You!.talkPct, figures.Others!.talkPct], [60, 40]);
    assert.ok(Math.abs(figures.You!.longestMonologueMs - 2000) <= 2 * SLACK_MS);
    assert.equal(detail.insights.conversation.totalSpeakers, 2);
    assert.match(detail.summary.summaryHtml, /local stand-in service, which stores recordings without transcribing or summarising them/);
  });

  it('does not count as the user the echo of the far end that the microphone track still holds', async () => {
    // A live recording through a delayed, attenuated loopback with both talkers half the time, its microphone
    // track cleaned by the desktop app's default echo canceller (what it uploads); what is left of the echo would
    // otherwise count as the user. The true times are this analysis's own of each talker's clean voice.
    const fixtures = fileURLToPath(new URL('../../src/tests/fixtures/', import.meta.url));
    const mic = fs.readFileSync(path.join(fixtures, 'double-talk.mic.wav'));
    const tab = fs.readFileSync(path.join(fixtures, 'double-talk.sys.wav'));
    const truth = { You: 10_220, Others: 11_360 };
    const { token } = await newAccount();
    const id = await newDesktopMeeting(token);
    const body = {
      audioUrl: await uploadTrack(token, id, 'audio', mic),
      micUrl: await uploadTrack(token, id, 'mic', mic),
      tabUrl: await uploadTrack(token, id, 'tab', tab),
    };
    assert.equal((await as(token)('POST', `/api/meetings/${id}/process`, body)).status, 200);
    const detail = (await as(token)<{ insights: Parameters<typeof figuresOf>[0] }>('GET', `/api/meetings/${id}`)).body;
    const figures = figuresOf(detail.insights);
    for (const speaker of ['You', 'Others'] as const) {
      const talkMs = figures[speaker]!.talkMs;
      assert.ok(Math.abs(talkMs - truth[speaker]) <= 0.1 * truth[speaker], `${speaker}: ${talkMs} ms, truly ${truth[speaker]} ms`);
    }
  });

  it('takes out of the microphone the frames that the echo of the system track explains, and only those', () => {
    // Frame levels (dB): the far end talks in the first half of each 2 s with a loudness that wanders; its echo
    // comes 100 ms later and 30 dB quieter; the user talks from 0.6 s to 1.4 s of each 2 s, over the far end
    // and after it.
    const frames = 1000;
    let seed = 7;
    const wander = () => {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      return (seed / 0x7fffffff) * 12 - 6;
    };
    const far = Array.from({ length: frames }, (_, t) => (t % 100 < 50 ? -12 + wander() : SILENT_DB));
    const echo = far.map((_, t) => (t >= 5 && far[t - 5]! > SILENT_DB ? far[t - 5]! - 30 : -90));
    const user = Array.from({ length: frames }, (_, t) => (t % 100 >= 30 && t % 100 < 70 ? -25 + wander() / 2 : -90));
    const together = (a: number, b: number) => 10 * Math.log10(10 ** (a / 10) + 10 ** (b / 10));
    const both = echo.map((e, t) => together(e, user[t]!));
    const silent = new Array<number>(frames).fill(SILENT_DB);
    const heard = (levels: number[]) => levels.filter((level) => level >= -50).length;
    const cases: Array<[string, number[], number[], number]> = [
      ['no far end', both, silent, heard(both)],
      ['the echo alone', echo, far, 0],
      ['the user over the echo and alone', both, far, heard(user)],
      ['the user over the far end without an echo', user, far, heard(user)],
    ];
    for (const [label, mic, system, expected] of cases) {
      const kept = heard(withoutEcho(mic, system));
      assert.ok(Math.abs(kept - expected) <= 0.02 * frames, `${label}: ${kept} frames kept, ${expected} expected`);
    }
  });
});

describe('the browser route', () => {
  const send = (token: string, id: string, bytes: Buffer, name = 'clip.wav') => {
    const form = new FormData();
    form.append('file', new Blob([new Uint8Array(bytes)]), name);
    return fetch(`${harness.base}/api/meetings/${id}/process`, { method: 'POST', headers: bearer(token), body: form });
  };
  const fourMiB = 4 * 1024 * 1024;
  const speechWav = wavOf(2, [[0.5, 1.5]]);
  const paddedWav = (size: number) => {
    const bytes = Buffer.alloc(size);
    speechWav.copy(bytes);
    bytes.writeUInt32LE(speechWav.length - 44, 40);
    return bytes;
  };

  it('checks size, kind and speech before keeping a file', async () => {
    const { token } = await newAccount();
    const cases: Array<[string, Buffer, string, number, string | null]> = [
      ['exactly 4 MiB', paddedWav(fourMiB), 'a.wav', 200, 'audio/wav'],
      ['one byte more', paddedWav(fourMiB + 1), 'a.wav', 413, null],
      ['text named like audio', Buffer.from('just some notes, not audio at all'), 'notes.mp3', 415, null],
      ['a silent WAV', wavOf(2, []), 'quiet.wav', 422, null],
      ['an MP3 the stand-in cannot measure', Buffer.concat([Buffer.from('ID3\x04\x00\x00\x00\x00\x00\x00', 'latin1'), Buffer.alloc(200)]), 'a.mp3', 200, 'audio/mpeg'],
    ];
    for (const [label, bytes, name, status, contentType] of cases) {
      const id = ((await as(token)<{ meeting: { id: string } }>('POST', '/api/meetings', { source: 'upload', platform: 'upload', title: label })).body).meeting.id;
      const reply = await send(token, id, bytes, name);
      assert.equal(reply.status, status, label);
      const audio = await call('GET', `/api/meetings/${id}/audio`, undefined, bearer(token));
      assert.equal(audio.status, contentType ? 200 : 404, `${label}: audio`);
      if (contentType) assert.equal(audio.headers.get('content-type'), contentType, label);
    }
  });

  it('serves the stored audio with byte ranges', async () => {
    const { token } = await newAccount();
    const id = ((await as(token)<{ meeting: { id: string } }>('POST', '/api/meetings', { source: 'upload', platform: 'upload' })).body).meeting.id;
    assert.equal((await send(token, id, speechWav)).status, 200);
    const cases: Array<[string, number, string | null, Buffer]> = [
      ['bytes=0-99', 206, `bytes 0-99/${speechWav.length}`, speechWav.subarray(0, 100)],
      ['bytes=-10', 206, `bytes ${speechWav.length - 10}-${speechWav.length - 1}/${speechWav.length}`, speechWav.subarray(-10)],
      [`bytes=${speechWav.length}-`, 416, `bytes */${speechWav.length}`, Buffer.alloc(0)],
    ];
    for (const [range, status, contentRange, bytes] of cases) {
      const reply = await call('GET', `/api/meetings/${id}/audio`, undefined, { ...bearer(token), Range: range });
      assert.equal(reply.status, status, range);
      assert.equal(reply.headers.get('content-range'), contentRange, range);
      assert.ok(Buffer.from(await reply.arrayBuffer()).equals(bytes), range);
    }
  });
});

describe('a restart', () => {
  const restarted = async (work: (env: Record<string, string>, dir: string) => Promise<void>) => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lumra-standin-restart-'));
    const env = { LUMRA_STANDIN_PORT: '0', LUMRA_STANDIN_DATA: dir, LUMRA_STANDIN_QUIET: '1', LUMRA_STANDIN_TEST_HOOKS: '1' };
    try {
      await work(env, dir);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  };
  const json = (url: string, body: unknown, token?: string) =>
    fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json', ...(token ? bearer(token) : {}) }, body: JSON.stringify(body) });

  it('processes again what it was processing, from the stored recording, and fails only what has no recording', async () => {
    await restarted(async (env) => {
      const first = await startService(configFromEnv({ ...env, LUMRA_STANDIN_PROCESSING_MS: '600000' }), () => {});
      await first.app.accounts.create('restart@example.com', null, true);
      const user = first.app.accounts.byEmail('restart@example.com')!;
      const token = first.app.accounts.openSession(user.id);
      const planted = await json(`${first.url}/__test/meetings`, { email: 'restart@example.com', meetings: [{ title: 'Busy', status: 'processing' }, { title: 'Done', status: 'ready' }] });
      assert.equal(planted.status, 200);
      const id = ((await (await json(`${first.url}/api/meetings`, { source: 'desktop', platform: 'desktop', title: 'Recorded' }, token)).json()) as { meeting: { id: string } }).meeting.id;
      const pathname = `meetings/${id}/audio.wav`;
      const { clientToken } = (await (
        await json(`${first.url}/api/meetings/${id}/upload-token`, { type: 'blob.generate-client-token', payload: { pathname, clientPayload: '{"kind":"audio"}' } }, token)
      ).json()) as { clientToken: string };
      const stored = await fetch(`${first.url}/blob/?pathname=${encodeURIComponent(pathname)}`, {
        method: 'PUT',
        headers: bearer(clientToken),
        body: new Uint8Array(wavOf(4, [[1, 2]])),
      });
      const { url } = (await stored.json()) as { url: string };
      assert.equal((await json(`${first.url}/api/meetings/${id}/process`, { audioUrl: url }, token)).status, 200);
      await first.close();

      const second = await startService(configFromEnv({ ...env, LUMRA_STANDIN_PROCESSING_MS: '0' }), () => {});
      try {
        const statuses = () => second.app.db.prepare('SELECT title, status, failure_reason FROM meetings ORDER BY title').all();
        for (let i = 0; i < 100 && (statuses() as Array<{ status: string }>).some((r) => r.status === 'processing'); i += 1) {
          await new Promise((resolve) => setTimeout(resolve, 20));
        }
        assert.deepEqual(statuses(), [
          { title: 'Busy', status: 'failed', failure_reason: INTERRUPTED },
          { title: 'Done', status: 'ready', failure_reason: null },
          { title: 'Recorded', status: 'ready', failure_reason: null },
        ]);
        const detail = (await (await fetch(`${second.url}/api/meetings/${id}`, { headers: bearer(token) })).json()) as { transcript: { segments: unknown[] } };
        assert.equal(detail.transcript.segments.length, 1, 'the one burst of speech');
      } finally {
        await second.close();
      }
    });
  });

  it('removes the parts of uploads nobody can finish, fails their meetings, and keeps an upload that can still go on', async () => {
    await restarted(async (env, dir) => {
      const first = await startService(configFromEnv(env), () => {});
      const user = first.app.accounts.create('uploads@example.com', null, true);
      const token = first.app.accounts.openSession(user.id);
      const started = async (title: string) => {
        const id = ((await (await json(`${first.url}/api/meetings`, { source: 'desktop', platform: 'desktop', title }, token)).json()) as { meeting: { id: string } }).meeting.id;
        const pathname = `meetings/${id}/mic.wav`;
        const { clientToken } = (await (
          await json(`${first.url}/api/meetings/${id}/upload-token`, { type: 'blob.generate-client-token', payload: { pathname, clientPayload: '{"kind":"mic"}', multipart: true } }, token)
        ).json()) as { clientToken: string };
        const mpu = (headers: Record<string, string>, body?: string) =>
          fetch(`${first.url}/blob/mpu?pathname=${encodeURIComponent(pathname)}`, { method: 'POST', headers: { ...bearer(clientToken), ...headers }, body });
        const { uploadId } = (await (await mpu({ 'x-mpu-action': 'create' })).json()) as { uploadId: string };
        assert.equal((await mpu({ 'x-mpu-action': 'upload', 'x-mpu-upload-id': uploadId, 'x-mpu-part-number': '1' }, 'first part')).status, 200);
        return { id, clientToken, dir: path.join(dir, 'uploads', uploadId) };
      };
      const abandoned = await started('Abandoned');
      const going = await started('Going on');
      const waiting = ((await (await json(`${first.url}/api/meetings`, { source: 'desktop', platform: 'desktop', title: 'Never began' }, token)).json()) as { meeting: { id: string } }).meeting.id;
      // The first upload's token ran out; a receive cut short left a half-written file.
      first.app.db.prepare('UPDATE upload_tokens SET expires_at = 0 WHERE meeting_id = ?').run(abandoned.id);
      const half = path.join(dir, 'blobs', user.id, 'meetings', going.id, 'mic.wav.0123456789ab.tmp');
      fs.mkdirSync(path.dirname(half), { recursive: true });
      fs.writeFileSync(half, 'half');
      await first.close();

      const second = await startService(configFromEnv(env), () => {});
      try {
        const status = (id: string) => second.app.db.prepare('SELECT status, failure_reason FROM meetings WHERE id = ?').get(id);
        assert.deepEqual(status(abandoned.id), { status: 'failed', failure_reason: UPLOAD_UNFINISHED });
        assert.deepEqual(status(waiting), { status: 'failed', failure_reason: UPLOAD_UNFINISHED });
        assert.deepEqual(status(going.id), { status: 'uploading', failure_reason: null });
        assert.equal(fs.existsSync(abandoned.dir), false, 'the abandoned parts are gone');
        assert.equal(fs.existsSync(going.dir), true, 'the parts of the upload that can go on stay');
        assert.equal(fs.existsSync(half), false);
      } finally {
        await second.close();
      }
    });
  });

  it('keeps the database readable by this user only, also in a data folder that existed', async () => {
    await restarted(async (env, dir) => {
      const mode = (file: string) => fs.statSync(path.join(dir, file)).mode & 0o777;
      fs.writeFileSync(path.join(dir, 'standin.sqlite'), '', { mode: 0o644 });
      const service = await startService(configFromEnv(env), () => {});
      service.app.accounts.create('private@example.com', null, true);
      const modes = fs
        .readdirSync(dir)
        .filter((name) => name.startsWith('standin.sqlite'))
        .sort()
        .map((file) => [file, mode(file)]);
      await service.close();
      assert.deepEqual(modes, [
        ['standin.sqlite', 0o600],
        ['standin.sqlite-shm', 0o600],
        ['standin.sqlite-wal', 0o600],
      ]);
    });
  });
});
