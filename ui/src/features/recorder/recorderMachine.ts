import type { RunningCapture } from '../../lib/bridge';

// The recorder's whole lifecycle as one reducer: the dock, the header and the window title render from
// it, and every change (a press, a backend answer, an event of the capture tool) is an event below.
//
//   idle ─start→ starting ─started→ recording ⇄ paused
//     ↑            └─refused→ failed      │ stop (here or from the desktop)
//     │                                   ↓
//   done ←uploaded─ uploading ←stopped─ stopping
//   failed ←──────────┘ (any failure)
//
// idle, blocked (the permission notice), done and failed are all "at rest": a new start is allowed there.

/** What the capture tool said went wrong while recording, by kind; each shows as one sentence. */
export interface Warnings {
  micSilent?: true;
  systemSilent?: true;
  /** The microphone recorded instead of the chosen one, which went away. */
  micFallback?: string;
  /** The output recorded instead of the one that went away. */
  systemFallback?: string;
  /** Minutes of recording that still fit on the disk. */
  diskMinutesLeft?: number;
  diskFull?: true;
}

/** The recording in progress. Times are milliseconds since 1970. */
export interface Take {
  path: string;
  startedAt: number;
  /** Paused time before the current pause (all of it while recording). */
  pausedMs: number;
  /** When the current pause began; null while recording. */
  pausedAt: number | null;
  /** The microphone id asked for; empty for the automatic choice. */
  micChoice: string;
  /** The microphone that really records, once the capture tool has said. */
  micName: string | null;
  startedBy: 'user' | 'call';
  warnings: Warnings;
  /** A pause or resume the backend refused. */
  error: string;
}

export type RecorderState =
  | { name: 'idle' }
  | { name: 'blocked' }
  | { name: 'starting' }
  | { name: 'recording'; take: Take }
  | { name: 'paused'; take: Take }
  /** `by` "page" when this page asked (its upload follows), else the desktop did (a notification, the status icon). */
  | { name: 'stopping'; take: Take; by: 'page' | 'elsewhere' }
  /** preparing: the meeting is being made ready; storing: the files go up and processing is requested. */
  | { name: 'uploading'; step: 'preparing' | 'storing'; percent: number | null }
  /** `notice`: how the recording ended when no one stopped it (its capture tool died), shown until the next start. */
  | { name: 'done'; meetingId: string; notice?: string }
  | { name: 'failed'; error: string };

export type RecorderStateName = RecorderState['name'];

export type CaptureWarning =
  | { code: 'silent' | 'sound'; source: 'mic' | 'system' }
  | { code: 'fallback'; source: 'mic' | 'system'; name: string }
  | { code: 'disk-low'; minutesLeft: number }
  | { code: 'disk-full' };

export type RecorderEvent =
  | { type: 'start' }
  | { type: 'permissionMissing' }
  | { type: 'dismiss' }
  | { type: 'started'; path: string; at: number; micChoice: string }
  | { type: 'startFailed'; error: string }
  /** What `capture_status` answered (null: nothing records). */
  | { type: 'status'; running: RunningCapture | null; at: number }
  /** `pausedMs`, when the capture tool said it, is the paused time so far. */
  | { type: 'paused'; at: number; pausedMs?: number }
  | { type: 'resumed'; at: number; pausedMs?: number }
  | { type: 'pauseFailed'; error: string }
  | { type: 'warning'; warning: CaptureWarning }
  | { type: 'stop'; by: 'page' | 'elsewhere' }
  | { type: 'stopped' }
  /** The capture tool ended with nothing usable. */
  | { type: 'captureFailed'; error: string }
  /** An upload of a recording kept on this computer begins. */
  | { type: 'upload' }
  | { type: 'storing' }
  | { type: 'progress'; percent: number }
  | { type: 'uploaded'; meetingId: string; notice?: string }
  | { type: 'uploadFailed'; error: string }
  /** An action at rest that failed (a discard the backend refused). */
  | { type: 'failed'; error: string };

export const INITIAL_STATE: RecorderState = { name: 'idle' };

const AT_REST: ReadonlySet<RecorderStateName> = new Set(['idle', 'blocked', 'done', 'failed']);

export function atRest(state: RecorderState): boolean {
  return AT_REST.has(state.name);
}

/** The recording in progress, while there is one (also while it is being stopped). */
export function takeOf(state: RecorderState): Take | null {
  return state.name === 'recording' || state.name === 'paused' || state.name === 'stopping' ? state.take : null;
}

/** Recorded time so far, pauses left out. */
export function elapsedMs(take: Take, now: number): number {
  return Math.max(0, (take.pausedAt ?? now) - take.startedAt - take.pausedMs);
}

function takeFromStatus(running: RunningCapture, at: number): Take {
  return {
    path: running.path,
    startedAt: running.startedAt,
    pausedMs: running.pausedMs,
    // The backend's pausedMs includes the pause under way; frozen "now" keeps the clock where it stopped.
    pausedAt: running.paused ? at : null,
    micChoice: running.sources.micDevice ?? '',
    micName: running.micName,
    startedBy: running.startedBy,
    warnings: {},
    error: '',
  };
}

function withWarning(warnings: Warnings, warning: CaptureWarning): Warnings {
  switch (warning.code) {
    case 'silent':
      return { ...warnings, [warning.source === 'mic' ? 'micSilent' : 'systemSilent']: true };
    case 'sound': {
      const { [warning.source === 'mic' ? 'micSilent' : 'systemSilent']: _gone, ...rest } = warnings;
      return rest;
    }
    case 'fallback':
      return { ...warnings, [warning.source === 'mic' ? 'micFallback' : 'systemFallback']: warning.name };
    case 'disk-low':
      return { ...warnings, diskMinutesLeft: warning.minutesLeft };
    case 'disk-full':
      return { ...warnings, diskFull: true };
  }
}

function live(name: 'recording' | 'paused', take: Take): RecorderState {
  return { name, take };
}

export function recorderReducer(state: RecorderState, event: RecorderEvent): RecorderState {
  const take = takeOf(state);
  switch (event.type) {
    case 'start':
      return atRest(state) ? { name: 'starting' } : state;
    case 'permissionMissing':
      return state.name === 'starting' ? { name: 'blocked' } : state;
    case 'dismiss':
      return state.name === 'blocked' ? INITIAL_STATE : state;
    case 'started':
      if (state.name !== 'starting') return state;
      return live('recording', {
        path: event.path,
        startedAt: event.at,
        pausedMs: 0,
        pausedAt: null,
        micChoice: event.micChoice,
        micName: null,
        startedBy: 'user',
        warnings: {},
        error: '',
      });
    case 'startFailed':
      return state.name === 'starting' ? { name: 'failed', error: event.error } : state;
    case 'status': {
      const running = event.running;
      if (!running) return state; // a capture that ended by itself is stopped by the controller
      if (atRest(state) || state.name === 'starting') {
        return live(running.paused ? 'paused' : 'recording', takeFromStatus(running, event.at));
      }
      if ((state.name !== 'recording' && state.name !== 'paused') || running.path !== state.take.path) return state;
      const fresh = takeFromStatus(running, event.at);
      const kept = { ...state.take, micName: fresh.micName ?? state.take.micName, startedBy: fresh.startedBy };
      if (running.paused === (state.name === 'paused')) return { ...state, take: kept };
      return live(running.paused ? 'paused' : 'recording', { ...kept, pausedMs: fresh.pausedMs, pausedAt: fresh.pausedAt });
    }
    case 'paused':
      if (state.name !== 'recording') return state;
      return live('paused', { ...state.take, pausedAt: event.at, pausedMs: event.pausedMs ?? state.take.pausedMs, error: '' });
    case 'resumed': {
      if (state.name !== 'paused') return state;
      const since = state.take.pausedAt ?? event.at;
      const pausedMs = event.pausedMs ?? state.take.pausedMs + Math.max(0, event.at - since);
      return live('recording', { ...state.take, pausedAt: null, pausedMs, error: '' });
    }
    case 'pauseFailed':
      return state.name === 'recording' || state.name === 'paused' ? { ...state, take: { ...state.take, error: event.error } } : state;
    case 'warning': {
      if (!take) return state;
      const warnings = withWarning(take.warnings, event.warning);
      const micName = event.warning.code === 'fallback' && event.warning.source === 'mic' ? event.warning.name : take.micName;
      return { ...state, take: { ...take, warnings, micName } } as RecorderState;
    }
    case 'stop':
      return state.name === 'recording' || state.name === 'paused' ? { name: 'stopping', take: state.take, by: event.by } : state;
    case 'stopped':
      return state.name === 'stopping' ? { name: 'uploading', step: 'preparing', percent: null } : state;
    case 'captureFailed':
      return take ? { name: 'failed', error: event.error } : state;
    case 'upload':
      return atRest(state) ? { name: 'uploading', step: 'preparing', percent: null } : state;
    case 'storing':
      return state.name === 'stopping' || state.name === 'uploading' ? { name: 'uploading', step: 'storing', percent: null } : state;
    case 'progress':
      return state.name === 'uploading' ? { ...state, percent: event.percent } : state;
    case 'uploaded':
      return state.name === 'stopping' || state.name === 'uploading'
        ? { name: 'done', meetingId: event.meetingId, ...(event.notice ? { notice: event.notice } : {}) }
        : state;
    case 'uploadFailed':
      return state.name === 'stopping' || state.name === 'uploading' ? { name: 'failed', error: event.error } : state;
    case 'failed':
      return atRest(state) ? { name: 'failed', error: event.error } : state;
  }
}

/** The error the idle bar shows, when there is one. */
export function restError(state: RecorderState): string {
  return state.name === 'failed' ? state.error : '';
}

/** What the idle bar tells about the last recording, when it ended unasked. */
export function restNotice(state: RecorderState): string {
  return state.name === 'done' ? (state.notice ?? '') : '';
}
