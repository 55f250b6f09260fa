import { describe, expect, it } from 'vitest';
import type { RunningCapture } from '../../lib/bridge';
import { INITIAL_STATE, elapsedMs, recorderReducer, takeOf, type RecorderEvent, type RecorderState, type Take } from './recorderMachine';

const T0 = 1_700_000_000_000;

const take = (over: Partial<Take> = {}): Take => ({
  path: '/r/lumra-1.wav',
  startedAt: T0,
  pausedMs: 0,
  pausedAt: null,
  micChoice: '',
  micName: null,
  startedBy: 'user',
  warnings: {},
  error: '',
  ...over,
});

const running = (over: Partial<RunningCapture> = {}): RunningCapture => ({
  path: '/r/lumra-1.wav',
  startedAt: T0,
  sources: { system: true, microphone: true, micDevice: null },
  paused: false,
  pausedMs: 0,
  micName: null,
  startedBy: 'user',
  ...over,
});

const S = {
  idle: INITIAL_STATE,
  blocked: { name: 'blocked' },
  starting: { name: 'starting' },
  recording: { name: 'recording', take: take() },
  paused: { name: 'paused', take: take({ pausedAt: T0 + 60_000 }) },
  stoppingHere: { name: 'stopping', take: take(), by: 'page' },
  preparing: { name: 'uploading', step: 'preparing', percent: null },
  storing: { name: 'uploading', step: 'storing', percent: 40 },
  done: { name: 'done', meetingId: 'mtg_1' },
  failed: { name: 'failed', error: 'Upload failed.' },
} satisfies Record<string, RecorderState>;

type Name = keyof typeof S;

describe('the recorder state machine', () => {
  // from, event, to (the state's name; "same" when the event is ignored there)
  const transitions: Array<[Name, RecorderEvent, RecorderState['name'] | 'same']> = [
    ['idle', { type: 'start' }, 'starting'],
    ['done', { type: 'start' }, 'starting'],
    ['failed', { type: 'start' }, 'starting'],
    ['blocked', { type: 'start' }, 'starting'],
    ['starting', { type: 'start' }, 'same'],
    ['recording', { type: 'start' }, 'same'],
    ['storing', { type: 'start' }, 'same'],
    ['starting', { type: 'permissionMissing' }, 'blocked'],
    ['blocked', { type: 'dismiss' }, 'idle'],
    ['starting', { type: 'started', path: '/r/x.wav', at: T0, micChoice: '' }, 'recording'],
    ['idle', { type: 'started', path: '/r/x.wav', at: T0, micChoice: '' }, 'same'],
    ['starting', { type: 'startFailed', error: 'Already recording' }, 'failed'],
    ['recording', { type: 'paused', at: T0 }, 'paused'],
    ['paused', { type: 'paused', at: T0 }, 'same'],
    ['paused', { type: 'resumed', at: T0 }, 'recording'],
    ['recording', { type: 'resumed', at: T0 }, 'same'],
    ['recording', { type: 'stop', by: 'page' }, 'stopping'],
    ['paused', { type: 'stop', by: 'elsewhere' }, 'stopping'],
    ['idle', { type: 'stop', by: 'page' }, 'same'],
    ['stoppingHere', { type: 'stop', by: 'elsewhere' }, 'same'],
    ['stoppingHere', { type: 'stopped' }, 'uploading'],
    ['stoppingHere', { type: 'storing' }, 'uploading'],
    ['preparing', { type: 'storing' }, 'uploading'],
    ['storing', { type: 'uploaded', meetingId: 'mtg_2' }, 'done'],
    ['stoppingHere', { type: 'uploadFailed', error: 'x' }, 'failed'],
    ['storing', { type: 'uploadFailed', error: 'x' }, 'failed'],
    ['idle', { type: 'uploadFailed', error: 'x' }, 'same'],
    ['recording', { type: 'captureFailed', error: 'nothing was recorded' }, 'failed'],
    ['idle', { type: 'captureFailed', error: 'nothing was recorded' }, 'same'],
    ['idle', { type: 'upload' }, 'uploading'],
    ['failed', { type: 'upload' }, 'uploading'],
    ['recording', { type: 'upload' }, 'same'],
    ['done', { type: 'failed', error: 'discard refused' }, 'failed'],
    ['recording', { type: 'failed', error: 'discard refused' }, 'same'],
    ['idle', { type: 'status', running: running(), at: T0 }, 'recording'],
    ['starting', { type: 'status', running: running({ paused: true }), at: T0 }, 'paused'],
    ['recording', { type: 'status', running: running({ paused: true }), at: T0 }, 'paused'],
    ['paused', { type: 'status', running: running(), at: T0 }, 'recording'],
    ['recording', { type: 'status', running: null, at: T0 }, 'same'],
    ['stoppingHere', { type: 'status', running: running(), at: T0 }, 'same'],
  ];

  it.each(transitions)('%s + %j → %s', (from, event, to) => {
    const before = S[from];
    const after = recorderReducer(before, event);
    if (to === 'same') expect(after).toBe(before);
    else expect(after.name).toBe(to);
  });

  it('counts recorded time without pauses, across pauses told by the page and by the capture tool', () => {
    let state: RecorderState = recorderReducer(S.starting, { type: 'started', path: '/r/x.wav', at: T0, micChoice: '' });
    const at = (ms: number) => elapsedMs(takeOf(state)!, T0 + ms);
    expect(at(90_000)).toBe(90_000);
    state = recorderReducer(state, { type: 'paused', at: T0 + 100_000 });
    expect(at(160_000)).toBe(100_000); // frozen while paused
    state = recorderReducer(state, { type: 'resumed', at: T0 + 160_000 });
    expect(at(170_000)).toBe(110_000);
    // The capture tool's own count wins over the page's (it took the pause a little later).
    state = recorderReducer(state, { type: 'paused', at: T0 + 200_000, pausedMs: 60_500 });
    state = recorderReducer(state, { type: 'resumed', at: T0 + 230_000, pausedMs: 90_500 });
    expect(at(240_000)).toBe(149_500);
  });

  it('a capture found paused after a reload keeps the clock where the pause began', () => {
    // 5 min since the start, 2 min of it paused (the current pause included): 3 min recorded.
    const state = recorderReducer(S.idle, { type: 'status', running: running({ paused: true, pausedMs: 120_000 }), at: T0 + 300_000 });
    expect(state.name).toBe('paused');
    expect(elapsedMs(takeOf(state)!, T0 + 900_000)).toBe(180_000);
    const resumed = recorderReducer(state, { type: 'resumed', at: T0 + 400_000 });
    expect(elapsedMs(takeOf(resumed)!, T0 + 410_000)).toBe(190_000);
  });

  it('keeps warnings per kind until the sound is back, and a microphone fallback names what records', () => {
    let state: RecorderState = S.recording;
    const warn = (warning: Extract<RecorderEvent, { type: 'warning' }>['warning']) => (state = recorderReducer(state, { type: 'warning', warning }));
    warn({ code: 'silent', source: 'system' });
    warn({ code: 'silent', source: 'mic' });
    warn({ code: 'sound', source: 'mic' });
    warn({ code: 'fallback', source: 'mic', name: 'USB Headset' });
    warn({ code: 'disk-low', minutesLeft: 25 });
    expect(takeOf(state)!.warnings).toEqual({ systemSilent: true, micFallback: 'USB Headset', diskMinutesLeft: 25 });
    expect(takeOf(state)!.micName).toBe('USB Headset');
    expect(recorderReducer(S.idle, { type: 'warning', warning: { code: 'disk-full' } })).toBe(S.idle);
  });

  it('a status of the same recording learns its microphone and keeps its warnings; another recording is left alone', () => {
    const warned: RecorderState = { name: 'recording', take: take({ warnings: { micSilent: true } }) };
    const learned = recorderReducer(warned, { type: 'status', running: running({ micName: 'Built-in Audio' }), at: T0 });
    expect(takeOf(learned)).toMatchObject({ micName: 'Built-in Audio', warnings: { micSilent: true } });
    expect(recorderReducer(warned, { type: 'status', running: running({ path: '/r/other.wav' }), at: T0 })).toBe(warned);
  });
});
