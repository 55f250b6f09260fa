// The one module that knows whether the interface runs inside the desktop shell. Screens call the
// wrappers below; each has a fixed fallback for an ordinary browser tab. The global and the names
// used here are the contract in docs/bridge.md.

import { channelFilePath, chosenMicrophone, type bridge as wire } from '@lumra/contracts';

export interface LumraBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __LUMRA_BRIDGE__?: LumraBridge;
  }
}

/** The shapes of the commands' arguments and results are the contract's (docs/bridge.md). */
export type CaptureSources = wire.CaptureSources;
export type AudioDevice = wire.AudioDevice;
export type DeviceList = wire.DeviceList;
export type RunningCapture = wire.RunningCapture;
export type PendingRecording = wire.PendingRecording;
export type RecordingFile = wire.RecordingFile;

export const SECURE_STORAGE_UNAVAILABLE = 'secure storage unavailable outside the desktop app';
export const WEB_SIM_RECORDING_PATH = '/tmp/lumra-web-sim.wav';
const DEEP_LINK_EVENT = 'deep-link://new-url';
const NOT_IN_SHELL = 'the desktop shell is not available';

/** Evaluated on every call: the shell's global may appear after this module loads. */
export function isDesktopShell(): boolean {
  return typeof window !== 'undefined' && !!window.__LUMRA_BRIDGE__;
}

/** Calls a backend command. A backend failure rejects with the backend's plain error string. */
export function invokeCommand<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = typeof window !== 'undefined' ? window.__LUMRA_BRIDGE__ : undefined;
  if (!bridge) return Promise.reject(NOT_IN_SHELL);
  return (args === undefined ? bridge.invoke(cmd) : bridge.invoke(cmd, args)) as Promise<T>;
}

export async function startCapture(sources: CaptureSources): Promise<string> {
  if (!isDesktopShell()) return `web-sim-${Date.now()}`;
  return String(await invokeCommand('start_capture', { sources }));
}

export async function stopCapture(): Promise<string> {
  if (!isDesktopShell()) return WEB_SIM_RECORDING_PATH;
  return String(await invokeCommand('stop_capture'));
}

/**
 * The running capture, or null when nothing records. Outside the shell, or with a shell that cannot
 * tell, undefined: the caller keeps what it knows.
 */
export async function captureStatus(): Promise<RunningCapture | null | undefined> {
  if (!isDesktopShell()) return undefined;
  try {
    const status = await invokeCommand<unknown>('capture_status');
    if (status === null) return null;
    if (!status || typeof status !== 'object') return undefined;
    const { path, startedAt, sources, paused, pausedMs, micName, startedBy } = status as Record<string, unknown>;
    if (typeof path !== 'string' || typeof startedAt !== 'number') return undefined;
    const given = sources && typeof sources === 'object' ? (sources as Record<string, unknown>) : {};
    return {
      path,
      startedAt,
      sources: {
        system: given.system === true,
        microphone: given.microphone === true,
        micDevice: chosenMicrophone(given.micDevice),
        enhancedEchoCancel: given.enhancedEchoCancel === true,
      },
      paused: paused === true,
      pausedMs: typeof pausedMs === 'number' && Number.isFinite(pausedMs) && pausedMs > 0 ? pausedMs : 0,
      micName: typeof micName === 'string' && micName ? micName : null,
      startedBy: startedBy === 'call' ? 'call' : 'user',
    };
  } catch {
    return undefined;
  }
}

/** Holds the running recording: nothing is kept until `resumeCapture`. Rejects with "Not recording". */
export async function pauseCapture(): Promise<void> {
  if (!isDesktopShell()) return;
  await invokeCommand('pause_capture');
}

export async function resumeCapture(): Promise<void> {
  if (!isDesktopShell()) return;
  await invokeCommand('resume_capture');
}

/**
 * Subscribes to a shell event; returns the function that ends the subscription, usable at once (the
 * shell's own unsubscribe arrives later). Outside the shell nothing is ever heard.
 */
export function listenToShell(event: string, handler: (payload: unknown) => void): () => void {
  const bridge = typeof window !== 'undefined' ? window.__LUMRA_BRIDGE__ : undefined;
  if (!bridge) return () => undefined;
  let ended = false;
  let unsubscribe: (() => void) | null = null;
  bridge.listen(event, (payload) => !ended && handler(payload)).then(
    (stop) => {
      if (ended) stop();
      else unsubscribe = stop;
    },
    () => undefined,
  );
  return () => {
    ended = true;
    unsubscribe?.();
  };
}

function recordingFiles(value: unknown, mix: string): RecordingFile[] {
  const files = Array.isArray(value)
    ? value
        .filter((f): f is Record<string, unknown> => !!f && typeof f === 'object' && typeof f.path === 'string' && f.path !== '')
        .map((f) => ({ path: String(f.path), bytes: Number(f.bytes) || 0 }))
    : [];
  return files.length > 0 ? files : [{ path: mix, bytes: 0 }];
}

/** Newest first; empty outside the shell. Rejects with the backend's reason when it cannot list them. */
export async function readPendingRecordings(): Promise<PendingRecording[]> {
  if (!isDesktopShell()) return [];
  const result = await invokeCommand('list_pending_recordings');
  if (!Array.isArray(result)) return [];
  return result
    .filter((r): r is Record<string, unknown> => !!r && typeof r === 'object' && typeof r.path === 'string' && r.path !== '')
    .map((r) => ({
      path: String(r.path),
      startedAt: Number(r.startedAt) || 0,
      bytes: Number(r.bytes) || 0,
      recovered: r.recovered === true,
      files: recordingFiles(r.files, String(r.path)),
    }));
}

/** As `readPendingRecordings`, but empty when the shell cannot list them. */
export async function listPendingRecordings(): Promise<PendingRecording[]> {
  return readPendingRecordings().catch(() => []);
}

/** Deletes a recording's files (the mix and its channels). Rejects with the backend's reason. */
export async function discardRecording(path: string): Promise<void> {
  if (!isDesktopShell()) return;
  await invokeCommand('discard_recording', { path });
}

export const EMPTY_DEVICE_LIST: DeviceList = Object.freeze({ devices: [], default: '' }) as DeviceList;

/** Reads the capture tool's device JSON; anything unexpected yields fewer devices, never an error. */
export function parseDeviceList(result: unknown): DeviceList {
  let value: unknown = result;
  if (typeof result === 'string' || result === null || result === undefined) {
    const textValue = typeof result === 'string' && result.trim() !== '' ? result : '{}';
    value = JSON.parse(textValue);
  }
  const object = value && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  const devices = Array.isArray(object.devices)
    ? object.devices
        .filter((d): d is Record<string, unknown> => !!d && typeof d === 'object')
        .map((d) => ({ id: String(d.id ?? ''), name: String(d.name ?? '') }))
    : [];
  const fallback = object.default;
  const defaultId = fallback !== undefined && fallback !== null && fallback !== '' ? String(fallback) : '';
  return { devices, default: defaultId };
}

async function loadDevices(command: string): Promise<DeviceList> {
  if (!isDesktopShell()) return { devices: [], default: '' };
  try {
    return parseDeviceList(await invokeCommand(command));
  } catch {
    return { devices: [], default: '' };
  }
}

export const loadInputDevices = () => loadDevices('list_input_devices');
export const loadOutputDevices = () => loadDevices('list_output_devices');

export async function applyOutputDevice(uid: string): Promise<void> {
  if (!isDesktopShell()) return;
  await invokeCommand('set_output_device', { uid });
}

export async function screenRecordingAllowed(): Promise<boolean> {
  if (!isDesktopShell()) return true;
  return Boolean(await invokeCommand('screen_recording_allowed'));
}

const UPLOAD_PROGRESS_EVENT = 'upload://progress';

/** One recording file for the shell to store in blob storage, with the service's client token for it. */
export interface RecordingFileUpload {
  path: string;
  pathname: string;
  clientToken: string;
  apiUrl: string;
}

/**
 * Has the shell store a recording file in blob storage, read straight from the file (an hour is 345 MB
 * per file: far too much to pass through the page). `onSent` hears the bytes of this file sent so far.
 * Resolves with the stored file's address; rejects with the shell's reason.
 */
export async function uploadRecordingFile(upload: RecordingFileUpload, onSent?: (sent: number) => void): Promise<string> {
  const bridge = window.__LUMRA_BRIDGE__;
  if (!bridge) throw new Error(NOT_IN_SHELL);
  const stopListening = onSent
    ? await bridge.listen(UPLOAD_PROGRESS_EVENT, (payload) => {
        const progress = (payload ?? {}) as { path?: unknown; sent?: unknown };
        if (progress.path === upload.path && typeof progress.sent === 'number') onSent(progress.sent);
      })
    : () => undefined;
  try {
    const stored = (await invokeCommand('plugin:recordings|upload', { ...upload })) as { url?: unknown } | null;
    if (typeof stored?.url !== 'string' || !stored.url) throw new Error('The storage did not return an address.');
    return stored.url;
  } finally {
    stopListening();
  }
}

export async function openExternal(url: string): Promise<void> {
  if (!isDesktopShell()) {
    window.open(url, '_blank');
    return;
  }
  await invokeCommand('open_external', { url });
}

/** In the desktop app, the name the next print proposes for its file ("‹title›.pdf" in the documents folder). */
export async function suggestPrintTitle(title: string): Promise<void> {
  if (!isDesktopShell()) return;
  await invokeCommand('plugin:print|suggest_title', { title });
}

export async function secretGet(account: string): Promise<string | null> {
  if (!isDesktopShell()) throw new Error(SECURE_STORAGE_UNAVAILABLE);
  const value = await invokeCommand('secret_get', { account });
  return typeof value === 'string' && value !== '' ? value : null;
}

/** How a secret was kept: in the keyring, or (no keyring runs) only until the app ends, with the sentence to show. */
export type SecretKept = { forSessionOnly: false } | { forSessionOnly: true; message: string };

export async function secretSet(account: string, value: string): Promise<SecretKept> {
  if (!isDesktopShell()) throw new Error(SECURE_STORAGE_UNAVAILABLE);
  const answer = await invokeCommand<unknown>('secret_set', { account, value });
  const reply = answer && typeof answer === 'object' ? (answer as { keptForSession?: unknown; message?: unknown }) : {};
  if (reply.keptForSession !== true) return { forSessionOnly: false };
  return { forSessionOnly: true, message: typeof reply.message === 'string' ? reply.message : '' };
}

export async function secretDelete(account: string): Promise<void> {
  if (!isDesktopShell()) throw new Error(SECURE_STORAGE_UNAVAILABLE);
  await invokeCommand('secret_delete', { account });
}

/** The mix path with its ".wav" ending (case-sensitive) replaced by ".<label>.wav", else appended. */
export { channelFilePath };

export async function bringWindowToFront(): Promise<void> {
  if (!isDesktopShell()) return;
  for (const step of ['plugin:window|unminimize', 'plugin:window|show', 'plugin:window|set_focus']) {
    try {
      await invokeCommand(step);
    } catch {
      // a window that cannot do one step still gets the others
    }
  }
}

/**
 * Installs the sign-in link interceptor (both settings), then, inside the shell, feeds the handler
 * with URLs opened while the app runs and with the URL it was launched with. One URL may arrive
 * both ways; the handler drops repeats.
 */
export async function installDeepLinkIntake(
  handler: (url: string) => void,
  interceptSignInLinks: () => void,
): Promise<void> {
  interceptSignInLinks();
  if (!isDesktopShell()) return;
  try {
    await window.__LUMRA_BRIDGE__!.listen(DEEP_LINK_EVENT, (payload) => {
      if (Array.isArray(payload) && payload.length > 0) handler(String(payload[0]));
    });
    const launched = await invokeCommand('plugin:deep-link|get_current');
    if (Array.isArray(launched) && launched.length > 0) handler(String(launched[0]));
  } catch {
    // deep links are a convenience; the app works without them
  }
}

interface UpdateInfo {
  version?: unknown;
  updatesFrom?: unknown;
}

const UPDATES_FROM_PACKAGE_MANAGER = "[updater] updates come from the system's package manager";

/**
 * Checks for, downloads and installs an update; the new version runs from the next launch. A copy
 * installed by the system's package manager is left to it: the shell says so instead of offering one.
 */
export async function runUpdaterCheck(): Promise<void> {
  if (!isDesktopShell()) return;
  try {
    const update = (await invokeCommand('plugin:updater|check')) as UpdateInfo | null;
    if (!update) return;
    if (update.updatesFrom === 'packageManager') {
      console.info(UPDATES_FROM_PACKAGE_MANAGER);
      return;
    }
    const version = String(update.version ?? '');
    console.info(`[updater] ${version} available — downloading…`);
    await invokeCommand('plugin:updater|download_and_install');
    console.info(`[updater] ${version} installed; applies on next launch.`);
  } catch (err) {
    console.warn('[updater] check failed (non-fatal):', err);
  }
}
