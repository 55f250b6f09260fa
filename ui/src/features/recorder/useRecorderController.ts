import { useCallback, useEffect, useEffectEvent, useMemo, useRef, useState } from 'react';
import { chosenMicrophone } from '@lumra/contracts';
import {
  captureStatus,
  discardRecording,
  isDesktopShell,
  listPendingRecordings,
  listenToShell,
  pauseCapture,
  resumeCapture,
  screenRecordingAllowed,
  startCapture,
  type PendingRecording,
} from '../../lib/bridge';
import { onServiceReachable } from '../../lib/connectivity';
import { errorText } from '../../lib/errorText';
import type { Go } from '../../lib/navigation';
import { STORAGE_KEYS, localStore } from '../../lib/storage';
import { usePolling } from '../../lib/usePolling';
import { CAPTURE_EVENTS, readEnded, readLevel, readStateChange, readWarning } from './captureEvents';
import { createLevelFeed, type LevelFeed } from './levelFeed';
import { forgetMeeting } from './pendingMeetings';
import type { UploadProgress } from './upload';
import { INITIAL_STATE, atRest, recorderReducer, takeOf, type RecorderEvent, type RecorderState } from './recorderMachine';

/** Stops the capture and uploads it: `onStopped` once the files are written, `onUploading` once they go up. */
export type UploadRoute = (onUploading: () => void, onProgress: UploadProgress, onStopped?: () => void) => Promise<string>;

/** Uploads a recording kept on this computer. */
export type KeptUploadRoute = (path: string, onUploading: () => void, onProgress: UploadProgress) => Promise<string>;

export interface RecorderOptions {
  go: Go;
  /** Injected by tests; the desktop route of the upload otherwise. */
  upload?: UploadRoute;
  /** Injected by tests; the upload of a recording kept on this computer otherwise. */
  uploadPending?: KeptUploadRoute;
}

export interface Recorder {
  state: RecorderState;
  /** Recordings kept on this computer that were not uploaded, newest first. */
  pending: PendingRecording[];
  levels: LevelFeed;
  /** Record: the dock's button, the header's and the keyboard's. */
  start(): void;
  /** Stop: resolves true once the recording is uploaded, false when that failed (the dock says why). */
  stop(): Promise<boolean>;
  pause(): void;
  resume(): void;
  /** Record when at rest, Stop while recording or paused. */
  toggleRecording(): void;
  togglePause(): void;
  /** Hides the permission notice. */
  dismiss(): void;
  uploadKept(recording: PendingRecording): void;
  discardKept(recording: PendingRecording): void;
}

// How often a running capture is checked on (its tool may end by itself, its microphone becomes known)
// and the pending list looked at again (a recording cut short by a crash is rebuilt after start-up).
const CAPTURE_CHECK_MS = 5000;
const PENDING_CHECK_MS = 15_000;
const OFFLINE_UPLOAD = 'The service cannot be reached: the recording is kept here and goes up when it is back.';

// The upload code (and its storage library) is needed only after a recording; loading it then keeps
// it out of the interface's start-up.
const uploadDesktopRecording: UploadRoute = async (onUploading, onProgress, onStopped) =>
  (await import('./upload')).uploadDesktopRecording(onUploading, onProgress, onStopped);
const uploadKeptRecording: KeptUploadRoute = async (path, onUploading, onProgress) =>
  (await import('./upload')).uploadRecording(path, onUploading, onProgress);

export function useRecorderController({ go, upload = uploadDesktopRecording, uploadPending = uploadKeptRecording }: RecorderOptions): Recorder {
  const inShell = isDesktopShell();
  const [state, setState] = useState<RecorderState>(INITIAL_STATE);
  // The truth for code that awaits: it sees every event at once, not at the next render.
  const current = useRef<RecorderState>(INITIAL_STATE);
  const [pending, setPending] = useState<PendingRecording[]>([]);
  const [levels] = useState(createLevelFeed);
  // Settles once the backend has said whether a capture was already running when the page loaded.
  const statusKnown = useRef<Promise<void>>(Promise.resolve());

  /** Applies an event; true when it changed the state (so the caller's step is the one that counts). */
  const send = useCallback((event: RecorderEvent): boolean => {
    const next = recorderReducer(current.current, event);
    if (next === current.current) return false;
    current.current = next;
    setState(next);
    if (!takeOf(next) || next.name === 'paused') levels.clear();
    return true;
  }, [levels]);

  const refreshPending = useCallback(async () => {
    try {
      setPending(await listPendingRecordings());
    } catch {
      // A list that cannot be read now keeps the last one; the next look tries again.
    }
  }, []);

  const refreshStatus = useCallback(async () => {
    const running = await captureStatus();
    if (running !== undefined) send({ type: 'status', running, at: Date.now() });
    return running;
  }, [send]);

  // A page loaded while a capture runs (a reload, a sign-in link, signing in again) shows it and can stop it.
  useEffect(() => {
    if (!inShell) return;
    statusKnown.current = refreshStatus().then(() => undefined);
    void refreshPending();
  }, [inShell, refreshStatus, refreshPending]);

  /** Runs one upload in the recorder's states; the pending list is looked at again whatever the outcome. */
  const runUpload = useCallback(
    async (
      route: (onUploading: () => void, onProgress: UploadProgress, onStopped: () => void) => Promise<string>,
      open: boolean,
      notice = '',
    ) => {
      try {
        const meetingId = await route(
          () => send({ type: 'storing' }),
          (percent) => send({ type: 'progress', percent }),
          () => send({ type: 'stopped' }),
        );
        send({ type: 'uploaded', meetingId, notice });
        if (open) go('vault', { meeting: meetingId });
        return true;
      } catch (err) {
        send({ type: 'uploadFailed', error: errorText(err, 'Upload failed.', { network: OFFLINE_UPLOAD }) });
        return false;
      } finally {
        void refreshPending();
      }
    },
    [go, refreshPending, send],
  );

  const start = useCallback(async () => {
    if (!isDesktopShell()) {
      go('vault');
      return;
    }
    if (!send({ type: 'start' })) return;
    await statusKnown.current;
    if (current.current.name !== 'starting') return; // a capture was running already: it shows instead
    const allowed = await screenRecordingAllowed().catch(() => false);
    if (current.current.name !== 'starting') return;
    if (!allowed) {
      send({ type: 'permissionMissing' });
      return;
    }
    const micChoice = localStore.get(STORAGE_KEYS.micDevice) ?? '';
    const enhancedEcho = localStore.get(STORAGE_KEYS.enhancedEcho) === '1';
    try {
      // The field is sent only when on: without it the capture tool keeps its default canceller.
      const path = await startCapture({ system: true, microphone: true, micDevice: chosenMicrophone(micChoice), ...(enhancedEcho && { enhancedEchoCancel: true }) });
      send({ type: 'started', path, at: Date.now(), micChoice });
    } catch (err) {
      send({ type: 'startFailed', error: errorText(err, 'Could not start capture.') });
    }
  }, [go, send]);

  /** `notice`: why the recording ended when the user did not stop it, kept for the dock after the upload. */
  const stop = useCallback(
    async (notice = ''): Promise<boolean> => {
      if (!send({ type: 'stop', by: 'page' })) return false;
      return runUpload(upload, true, notice);
    },
    [runUpload, send, upload],
  );

  const uploadKept = useCallback(
    (recording: PendingRecording, open = true) => {
      if (!send({ type: 'upload' })) return Promise.resolve(false);
      return runUpload((onUploading, onProgress) => uploadPending(recording.path, onUploading, onProgress), open);
    },
    [runUpload, send, uploadPending],
  );

  const pauseOrResume = useCallback(
    async (want: 'paused' | 'recording') => {
      const now = current.current.name;
      if (now === want || (now !== 'recording' && now !== 'paused')) return;
      try {
        await (want === 'paused' ? pauseCapture() : resumeCapture());
        send(want === 'paused' ? { type: 'paused', at: Date.now() } : { type: 'resumed', at: Date.now() });
      } catch (err) {
        send({ type: 'pauseFailed', error: errorText(err, want === 'paused' ? 'Could not pause the recording.' : 'Could not resume the recording.') });
      }
    },
    [send],
  );

  const discardKept = useCallback(
    async (recording: PendingRecording) => {
      try {
        await discardRecording(recording.path);
        forgetMeeting(recording.path);
      } catch (err) {
        send({ type: 'failed', error: errorText(err, 'Could not discard the recording.') });
      }
      await refreshPending();
    },
    [refreshPending, send],
  );

  // A recording that ended without this page's Stop: from the desktop (a notification, the status icon)
  // or by itself. What it wrote is uploaded; the dock says why when nothing usable was kept.
  const onEnded = useEffectEvent((payload: unknown) => {
    const ended = readEnded(payload);
    const state = current.current;
    const take = takeOf(state);
    if (!ended || !take || (state.name === 'stopping' && state.by === 'page')) return;
    if (ended.how === 'failed') {
      send({ type: 'captureFailed', error: ended.message || 'The recording failed: nothing usable was recorded.' });
      void refreshPending();
      return;
    }
    // A tool that died was stopped by no one: Stop collects what it kept (the backend may still be rebuilding it).
    if (ended.how === 'died' && state.name !== 'stopping') {
      void stop(ended.message);
      return;
    }
    send({ type: 'stop', by: 'elsewhere' });
    const path = ended.path ?? take.path;
    send({ type: 'stopped' });
    void runUpload((onUploading, onProgress) => uploadPending(path, onUploading, onProgress), true);
  });

  const onStateChange = useEffectEvent((payload: unknown) => {
    const change = readStateChange(payload);
    if (!change) return;
    const state = current.current;
    if (!takeOf(state)) {
      // Started from the desktop (the call prompt, the status icon): the backend knows when and how.
      if (change.state !== 'stopping' && (atRest(state) || state.name === 'starting')) void refreshStatus();
      return;
    }
    const at = Date.now();
    if (change.state === 'paused') send({ type: 'paused', at, pausedMs: change.pausedMs });
    else if (change.state === 'recording') send({ type: 'resumed', at, pausedMs: change.pausedMs });
    else send({ type: 'stop', by: 'elsewhere' });
  });

  const onWarning = useEffectEvent((payload: unknown) => {
    const warning = readWarning(payload);
    if (warning) send({ type: 'warning', warning });
  });

  const onLevel = useEffectEvent((payload: unknown) => {
    const level = readLevel(payload);
    if (level && current.current.name === 'recording') levels.push(level);
  });

  useEffect(() => {
    if (!inShell) return;
    const stops = [
      listenToShell(CAPTURE_EVENTS.level, onLevel),
      listenToShell(CAPTURE_EVENTS.warning, onWarning),
      listenToShell(CAPTURE_EVENTS.state, onStateChange),
      listenToShell(CAPTURE_EVENTS.ended, onEnded),
    ];
    return () => stops.forEach((stopListening) => stopListening());
  }, [inShell]);

  // Recordings kept while the service could not be reached go up by themselves once it answers again.
  const uploadAllKept = useEffectEvent(async () => {
    await refreshPending();
    for (const recording of await listPendingRecordings()) {
      if (!atRest(current.current)) return;
      if (!(await uploadKept(recording, false))) return;
    }
  });
  useEffect(() => {
    if (!inShell) return;
    return onServiceReachable((reachable) => {
      if (reachable) void uploadAllKept();
    });
  }, [inShell]);

  const live = state.name === 'recording' || state.name === 'paused';

  // A capture tool that ended by itself (its sound server went away, say) is stopped as if the user had
  // pressed Stop: what it wrote is uploaded, or the dock says why nothing was. The same look learns which
  // microphone records.
  usePolling(
    () => {
      void refreshStatus().then((running) => {
        const now = current.current.name;
        if (running === null && (now === 'recording' || now === 'paused')) void stop();
      });
    },
    CAPTURE_CHECK_MS,
    inShell && live,
  );

  usePolling(() => void refreshPending(), PENDING_CHECK_MS, inShell && atRest(state));

  return useMemo(
    () => ({
      state,
      pending,
      levels,
      start: () => void start(),
      stop,
      pause: () => void pauseOrResume('paused'),
      resume: () => void pauseOrResume('recording'),
      toggleRecording: () => {
        const now = current.current.name;
        if (now === 'recording' || now === 'paused') void stop();
        else void start();
      },
      togglePause: () => void pauseOrResume(current.current.name === 'paused' ? 'recording' : 'paused'),
      dismiss: () => void send({ type: 'dismiss' }),
      uploadKept: (recording: PendingRecording) => void uploadKept(recording),
      discardKept: (recording: PendingRecording) => void discardKept(recording),
    }),
    [state, pending, levels, start, stop, pauseOrResume, send, uploadKept, discardKept],
  );
}
