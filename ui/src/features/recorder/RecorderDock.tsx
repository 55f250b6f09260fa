import { useCallback, useEffect, useImperativeHandle, useRef, useState, type Ref } from 'react';
import { Icon } from '../../components/Icon';
import {
  applyOutputDevice,
  captureStatus,
  discardRecording,
  isDesktopShell,
  listPendingRecordings,
  loadInputDevices,
  loadOutputDevices,
  screenRecordingAllowed,
  startCapture,
  type DeviceList,
  type PendingRecording,
} from '../../lib/bridge';
import { errorText } from '../../lib/errorText';
import type { Go } from '../../lib/navigation';
import { STORAGE_KEYS, localStore } from '../../lib/storage';
import { usePolling } from '../../lib/usePolling';
import { forgetMeeting } from './pendingMeetings';
import { PendingRecordings } from './PendingRecordings';
import { badgeCut, formatElapsed, micLabel } from './recorderText';
import './recorder.css';

export type RecorderPhase = 'idle' | 'recording' | 'uploading' | 'processing';

export interface RecorderHandle {
  /** The same operation as the dock's own Record button. */
  start(): void;
  phase(): RecorderPhase;
  /** The dock's Stop: resolves true once the recording is uploaded, false when that failed (the dock says why). */
  stop(): Promise<boolean>;
}

type Upload = (onUploading: () => void, onProgress: (percent: number) => void) => Promise<string>;

interface RecorderDockProps {
  go: Go;
  ref?: Ref<RecorderHandle>;
  /** Injected by tests; the desktop route of the upload otherwise. */
  upload?: Upload;
  /** Injected by tests; the upload of a recording kept on this computer otherwise. */
  uploadPending?: (path: string, onUploading: () => void, onProgress: (percent: number) => void) => Promise<string>;
}

const TICK_MS = 1000;
// How often a running capture is checked on (its tool may end by itself) and the pending list looked at again
// (a recording cut short by a crash is rebuilt in the background after start-up).
const CAPTURE_CHECK_MS = 5000;
const PENDING_CHECK_MS = 15_000;
const EMPTY: DeviceList = { devices: [], default: '' };
const PHASE_LINES: Record<Exclude<RecorderPhase, 'idle'>, string> = {
  recording: 'Recording…',
  uploading: 'Uploading…',
  processing: 'Summarizing…',
};

// The upload code (and its storage library) is needed only after a recording; loading it then keeps
// it out of the interface's start-up.
const uploadDesktopRecording: Upload = async (onUploading, onProgress) =>
  (await import('./upload')).uploadDesktopRecording(onUploading, onProgress);
const uploadKeptRecording = async (path: string, onUploading: () => void, onProgress: (percent: number) => void) =>
  (await import('./upload')).uploadRecording(path, onUploading, onProgress);

export function RecorderDock({ go, ref, upload = uploadDesktopRecording, uploadPending = uploadKeptRecording }: RecorderDockProps) {
  const inShell = isDesktopShell();
  const [phase, setPhaseState] = useState<RecorderPhase>('idle');
  const phaseRef = useRef<RecorderPhase>('idle');
  // When the recording began (ms since 1970): the timer counts from there, also for a recording that was
  // already running when this page loaded.
  const [startedAt, setStartedAt] = useState(0);
  const [now, setNow] = useState(0);
  const [recordingMic, setRecordingMic] = useState('');
  const [pending, setPending] = useState<PendingRecording[]>([]);
  const [micChoice, setMicChoice] = useState(() => localStore.get(STORAGE_KEYS.micDevice) ?? '');
  const [enhancedEcho, setEnhancedEcho] = useState(() => localStore.get(STORAGE_KEYS.enhancedEcho) === '1');
  const [inputs, setInputs] = useState<DeviceList>(EMPTY);
  const [outputs, setOutputs] = useState<DeviceList>(EMPTY);
  const [speaker, setSpeaker] = useState('');
  const [error, setError] = useState('');
  const [permissionNotice, setPermissionNotice] = useState(false);
  const [panelOpen, setPanelOpen] = useState(false);
  const [uploaded, setUploaded] = useState<number | null>(null);
  // A start awaits the backend twice; a second press meanwhile must not start (or refuse) a second capture.
  const starting = useRef(false);
  // Settles once the backend has said whether a capture was already running when the page loaded.
  const statusKnown = useRef<Promise<void>>(Promise.resolve());
  const dock = useRef<HTMLElement>(null);

  const setPhase = useCallback((next: RecorderPhase) => {
    phaseRef.current = next;
    setPhaseState(next);
  }, []);

  const showRecording = useCallback(
    (since: number, mic: string) => {
      setStartedAt(since);
      setNow(Date.now());
      setRecordingMic(mic);
      setPhase('recording');
    },
    [setPhase],
  );

  const refreshPending = useCallback(async () => {
    try {
      setPending(await listPendingRecordings());
    } catch {
      // A list that cannot be read now keeps the last one; the next look tries again.
    }
  }, []);

  // A page loaded while a capture runs (a reload, a sign-in link, signing in again) shows it and can stop it.
  useEffect(() => {
    if (!inShell) return;
    let live = true;
    statusKnown.current = captureStatus().then((running) => {
      if (live && running && phaseRef.current === 'idle') showRecording(running.startedAt, running.sources.micDevice ?? '');
    });
    void refreshPending();
    return () => {
      live = false;
    };
  }, [inShell, refreshPending, showRecording]);

  const refreshDevices = useCallback(async () => {
    const [inList, outList] = await Promise.all([loadInputDevices(), loadOutputDevices()]);
    setInputs(inList);
    setOutputs(outList);
    setSpeaker(outList.default);
  }, []);

  useEffect(() => {
    if (inShell) void refreshDevices();
  }, [inShell, refreshDevices]);

  useEffect(() => {
    if (phase !== 'recording') return;
    const timer = setInterval(() => setNow(Date.now()), TICK_MS);
    return () => clearInterval(timer);
  }, [phase]);

  useEffect(() => {
    if (!panelOpen) return;
    const onPointer = (event: MouseEvent) => {
      if (dock.current && !dock.current.contains(event.target as Node)) setPanelOpen(false);
    };
    document.addEventListener('mousedown', onPointer);
    return () => document.removeEventListener('mousedown', onPointer);
  }, [panelOpen]);

  const start = useCallback(async () => {
    setError('');
    if (!isDesktopShell()) {
      go('vault');
      return;
    }
    if (starting.current) return;
    starting.current = true;
    try {
      await statusKnown.current;
      if (phaseRef.current !== 'idle') return;
      if (!(await screenRecordingAllowed().catch(() => false))) {
        setPermissionNotice(true);
        return;
      }
      setPermissionNotice(false);
      setPanelOpen(false);
      // The field is sent only when on: without it the capture tool keeps its default canceller.
      await startCapture({ system: true, microphone: true, micDevice: micChoice || null, ...(enhancedEcho && { enhancedEchoCancel: true }) });
      showRecording(Date.now(), micChoice);
    } catch (err) {
      setError(errorText(err, 'Could not start capture.'));
    } finally {
      starting.current = false;
    }
  }, [go, micChoice, enhancedEcho, showRecording]);

  // Runs one upload in the recorder's phases; the pending list is looked at again whatever the outcome.
  const runUpload = async (route: Upload): Promise<boolean> => {
    setPhase('uploading');
    setUploaded(null);
    setError('');
    try {
      const meetingId = await route(() => setPhase('processing'), setUploaded);
      setPhase('idle');
      go('vault', { meeting: meetingId });
      return true;
    } catch (err) {
      setError(errorText(err, 'Upload failed.'));
      setPhase('idle');
      return false;
    } finally {
      void refreshPending();
    }
  };

  const stop = async (): Promise<boolean> => {
    if (phaseRef.current !== 'recording') return false;
    return runUpload(upload);
  };

  useImperativeHandle(ref, () => ({ start: () => void start(), phase: () => phaseRef.current, stop }));

  // A capture tool that ended by itself (its sound server went away, say) is stopped as if the user had
  // pressed Stop: what it wrote is uploaded, or the dock says why nothing was.
  usePolling(
    () => {
      void captureStatus().then((running) => {
        if (running === null && phaseRef.current === 'recording') void stop();
      });
    },
    CAPTURE_CHECK_MS,
    inShell && phase === 'recording',
  );

  usePolling(() => void refreshPending(), PENDING_CHECK_MS, inShell && phase === 'idle');

  const uploadKept = (recording: PendingRecording) => {
    if (phaseRef.current !== 'idle') return;
    void runUpload((onUploading, onProgress) => uploadPending(recording.path, onUploading, onProgress));
  };

  const discardKept = async (recording: PendingRecording) => {
    setError('');
    try {
      await discardRecording(recording.path);
      forgetMeeting(recording.path);
    } catch (err) {
      setError(errorText(err, 'Could not discard the recording.'));
    }
    await refreshPending();
  };

  const chooseMic = (id: string) => {
    setMicChoice(id);
    if (id) localStore.set(STORAGE_KEYS.micDevice, id);
    else localStore.remove(STORAGE_KEYS.micDevice);
  };

  const chooseEnhancedEcho = (on: boolean) => {
    setEnhancedEcho(on);
    if (on) localStore.set(STORAGE_KEYS.enhancedEcho, '1');
    else localStore.remove(STORAGE_KEYS.enhancedEcho);
  };

  const chooseSpeaker = (id: string) => {
    setSpeaker(id);
    applyOutputDevice(id).catch(() => undefined);
  };

  const togglePanel = () => {
    if (!panelOpen) void refreshDevices();
    setPanelOpen(!panelOpen);
  };

  if (!inShell) return null;

  const busy = phase !== 'idle';
  const label = micLabel(micChoice, inputs.devices);
  const singleSpeaker = outputs.devices.length === 1 ? outputs.devices[0]!.name : 'System default';

  return (
    <section className="dock" ref={dock} aria-label="Recorder" data-phase={phase}>
      {panelOpen && !busy && (
        <div className="dock__panel" role="group" aria-labelledby="dock-devices-heading">
          <div className="dock__panel-head">
            <h2 id="dock-devices-heading">Audio devices</h2>
            <button type="button" className="icon-button icon-button--small" aria-label="Close" title="Close" onClick={() => setPanelOpen(false)}>
              <Icon name="close" size={16} />
            </button>
          </div>
          <label className="dock__field">
            <span className="dock__field-label">Microphone (input)</span>
            <select className="select" value={micChoice} onChange={(e) => chooseMic(e.target.value)}>
              <option value="">Automatic (best quality)</option>
              {inputs.devices.map((d) => (
                <option key={d.id} value={d.id}>
                  {d.name}
                </option>
              ))}
            </select>
          </label>
          <p className="dock__note">
            Automatic uses your built-in mic for best clarity — Bluetooth headsets record at low telephone quality (16 kHz).
          </p>
          <label className="dock__field">
            <span className="dock__field-label">Speaker (output)</span>
            {outputs.devices.length > 1 ? (
              <select className="select" value={speaker} onChange={(e) => chooseSpeaker(e.target.value)}>
                {outputs.devices.map((d) => (
                  <option key={d.id} value={d.id}>
                    {d.name}
                  </option>
                ))}
              </select>
            ) : (
              <input className="input input--readonly" readOnly value={singleSpeaker} />
            )}
          </label>
          <label className="dock__switch">
            <input type="checkbox" role="switch" checked={enhancedEcho} onChange={(e) => chooseEnhancedEcho(e.target.checked)} />
            <span className="dock__field-label">Enhanced echo removal</span>
          </label>
          <p className="dock__note">
            Removes the other side’s voice from your microphone more thoroughly once you stop; finishing takes a few
            seconds longer.
          </p>
        </div>
      )}

      {permissionNotice && (
        <div className="dock__notice" role="alert">
          <h2>Screen Recording permission needed</h2>
          <p>Enable Lumra in System Settings ▸ Privacy &amp; Security ▸ Screen Recording, then try again.</p>
          <button type="button" className="button button--ghost" onClick={() => setPermissionNotice(false)}>
            Dismiss
          </button>
        </div>
      )}

      {busy && (
        <div className="dock__live">
          <span className="dock__indicator" data-live={phase === 'recording'} aria-hidden="true">
            <Icon name="record" size={18} />
          </span>
          <div className="dock__live-text">
            <p className="dock__live-line" role="status">
              {PHASE_LINES[phase]}
            </p>
            <p className="dock__live-sub">
              {phase === 'recording' ? (
                <>
                  <span className="dock__timer">{formatElapsed((now - startedAt) / 1000)}</span>
                  {' · '}
                  {micLabel(recordingMic, inputs.devices)}
                </>
              ) : phase === 'processing' && uploaded !== null && uploaded < 100 ? (
                `${uploaded}% uploaded`
              ) : (
                'This can take a moment'
              )}
            </p>
            {error && <p className="dock__live-error">{error}</p>}
          </div>
          {phase === 'recording' ? (
            <button type="button" className="button button--stop" onClick={() => void stop()}>
              <span className="stop-square" aria-hidden="true" />
              Stop
            </button>
          ) : (
            <span className="badge badge--working">Working</span>
          )}
        </div>
      )}

      {!busy && (
        <PendingRecordings recordings={pending} onUpload={uploadKept} onDiscard={(r) => void discardKept(r)} />
      )}

      {!busy && !permissionNotice && (
        <div className="dock__bar">
          {error && (
            <span className="badge badge--error" title={error}>
              {badgeCut(error)}
            </span>
          )}
          <button type="button" className="dock__devices" title="Audio devices" aria-expanded={panelOpen} onClick={togglePanel}>
            <Icon name="settings" size={16} />
            <span>{label}</span>
          </button>
          <button type="button" className="button button--record" onClick={() => void start()}>
            <Icon name="record" size={18} />
            Record
          </button>
        </div>
      )}
    </section>
  );
}
