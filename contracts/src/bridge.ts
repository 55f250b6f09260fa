import { z } from 'zod';

// The desktop bridge (docs/bridge.md, docs/capture-events.md): each backend command's arguments and
// result, and each event's payload, as the backend sends them. The interface reads them leniently
// (lib/bridge.ts); these schemas are the full shapes the backend is held to by its agreement test.

const text = z.string();
const ms = z.number().int().nonnegative();

export const CaptureSources = z.object({
  system: z.boolean(),
  microphone: z.boolean(),
  /** A device id; null or empty: the default microphone (see `chosenMicrophone`). */
  micDevice: z.string().nullable(),
  /** Clean the microphone with the capture tool's enhanced echo canceller; absent or false: the default one. */
  enhancedEchoCancel: z.boolean().nullish(),
});
export type CaptureSources = z.output<typeof CaptureSources>;

export const RecordSources = CaptureSources.extend({ enhancedEchoCancel: z.boolean() });
export type RecordSources = z.output<typeof RecordSources>;

export const StartedBy = z.enum(['user', 'call']);

/** `capture_status` while a capture tool runs. */
export const RunningCapture = z.object({
  path: text,
  /** Milliseconds since 1970: the number in the mix's name. */
  startedAt: ms,
  sources: CaptureSources,
  paused: z.boolean(),
  /** Time spent paused so far, the current pause included. */
  pausedMs: ms,
  /** The microphone really recorded, once the capture tool has said; null until then. */
  micName: text.nullable(),
  startedBy: StartedBy,
});
export type RunningCapture = z.output<typeof RunningCapture>;

export const RecordingFile = z.object({ path: text, bytes: ms });
export type RecordingFile = z.output<typeof RecordingFile>;

export const PendingRecording = z.object({
  path: text,
  startedAt: ms,
  bytes: ms,
  recovered: z.boolean(),
  files: z.array(RecordingFile),
});
export type PendingRecording = z.output<typeof PendingRecording>;

export const AudioDevice = z.object({ id: text, name: text });
export type AudioDevice = z.output<typeof AudioDevice>;
/** The device listings' JSON text, as the capture tool prints it and the backend passes it on. */
export const DeviceList = z.object({ devices: z.array(AudioDevice), default: text.nullable() });
export type DeviceList = { devices: AudioDevice[]; default: string };

export const ThemeChoice = z.enum(['system', 'light', 'dark']);
export type ThemeChoice = z.output<typeof ThemeChoice>;
export const CallPrompt = z.enum(['off', 'ask', 'auto']);
export type CallPrompt = z.output<typeof CallPrompt>;

export const AppSettings = z.object({
  callPrompt: CallPrompt,
  /** Applications (their program name, else their own name) whose calls never ask. */
  neverAskApps: z.array(text),
  startAtLogin: z.boolean(),
  theme: ThemeChoice,
  /** null: the build's service address. */
  serviceUrl: text.nullable(),
  recordSources: RecordSources,
});
export type AppSettings = z.output<typeof AppSettings>;

export const SecretKeptForSession = z.object({ keptForSession: z.literal(true), message: text });

const Device = z.object({ id: text, name: text });
const Capture = z.object({
  id: z.number(),
  app: text.nullable(),
  binary: text.nullable(),
  pid: z.number().nullable(),
  icon: text.nullable(),
  role: text.nullable(),
  source: text.nullable(),
  sourceName: text.nullable(),
  since: z.number(),
});
const Playback = Capture.omit({ source: true, sourceName: true }).extend({ sink: text.nullable(), sinkName: text.nullable() });

/** The watcher's whole picture (`start_watching`, and the `state` line). */
export const WatchState = z.object({
  event: z.literal('state'),
  server: text.nullable(),
  defaultSource: text.nullable(),
  defaultSink: text.nullable(),
  captures: z.array(Capture),
  playbacks: z.array(Playback),
  sources: z.array(Device),
  sinks: z.array(Device),
});

export const WatchEvent = z.discriminatedUnion('event', [
  WatchState,
  z.object({ event: z.literal('capture-started'), capture: Capture }),
  z.object({ event: z.literal('capture-ended'), id: z.number(), app: text.nullable() }),
  z.object({ event: z.literal('playback-started'), playback: Playback }),
  z.object({ event: z.literal('playback-ended'), id: z.number(), app: text.nullable() }),
  z.object({ event: z.literal('default-source'), id: text.nullable() }),
  z.object({ event: z.literal('default-sink'), id: text.nullable() }),
  z.object({ event: z.literal('device-added'), kind: z.enum(['source', 'sink']), device: Device }),
  z.object({ event: z.literal('device-removed'), kind: z.enum(['source', 'sink']), id: text }),
  z.object({ event: z.literal('server-lost'), error: text }),
]);

const none = z.null();
const noArgs = z.object({}).strict();

/** Every backend command: its argument object and its result. */
export const BRIDGE_COMMANDS = {
  start_capture: { args: z.object({ sources: CaptureSources.nullish() }), result: text },
  stop_capture: { args: noArgs, result: text },
  pause_capture: { args: noArgs, result: none },
  resume_capture: { args: noArgs, result: none },
  capture_status: { args: noArgs, result: RunningCapture.nullable() },
  list_pending_recordings: { args: noArgs, result: z.array(PendingRecording) },
  discard_recording: { args: z.object({ path: text }), result: none },
  list_input_devices: { args: noArgs, result: text },
  list_output_devices: { args: noArgs, result: text },
  set_output_device: { args: z.object({ uid: text }), result: none },
  screen_recording_allowed: { args: noArgs, result: z.boolean() },
  read_recording_base64: { args: z.object({ path: text }), result: text },
  open_external: { args: z.object({ url: text }), result: none },
  clipboard_write: { args: z.object({ text }), result: none },
  secret_get: { args: z.object({ account: text }), result: text.nullable() },
  secret_set: { args: z.object({ account: text, value: text }), result: z.union([none, SecretKeptForSession]) },
  secret_delete: { args: z.object({ account: text }), result: none },
  start_watching: { args: noArgs, result: WatchState },
  stop_watching: { args: noArgs, result: none },
  get_app_settings: { args: noArgs, result: AppSettings },
  set_app_settings: { args: z.object({ settings: AppSettings.partial() }), result: AppSettings },
} as const;
export type BridgeCommand = keyof typeof BRIDGE_COMMANDS;

export const LevelSource = z.enum(['mic', 'system']);
export type LevelSource = z.output<typeof LevelSource>;

export const CaptureLevel = z.object({ source: LevelSource, peak: z.number().max(0), rms: z.number().max(0) });
export type CaptureLevel = z.output<typeof CaptureLevel>;

export const WarningCode = z.enum(['silent', 'sound', 'fallback', 'disk-low', 'disk-full', 'other']);
export const CaptureWarningPayload = z.object({
  code: WarningCode,
  source: LevelSource.nullable(),
  message: text,
  device: Device.nullable(),
  minutesLeft: z.number().optional(),
});
export type CaptureWarningPayload = z.output<typeof CaptureWarningPayload>;

export const CaptureStateName = z.enum(['recording', 'paused', 'stopping']);
export const CaptureStatePayload = z.object({ state: CaptureStateName, path: text, pausedMs: ms });
export type CaptureStatePayload = z.output<typeof CaptureStatePayload>;

export const EndedHow = z.enum(['finished', 'recovered', 'failed', 'died']);
export const CaptureEndedPayload = z.object({ path: text.nullable(), how: EndedHow, message: text.nullable() });
export type CaptureEndedPayload = z.output<typeof CaptureEndedPayload>;

/** Every event the backend raises, with its payload. */
export const BRIDGE_EVENTS = {
  'capture://level': CaptureLevel,
  'capture://warning': CaptureWarningPayload,
  'capture://state': CaptureStatePayload,
  'capture://ended': CaptureEndedPayload,
  'watch://event': WatchEvent,
  'app_settings://changed': AppSettings,
  'call://detected': z.object({ app: text.nullable(), binary: text.nullable(), icon: text.nullable(), since: z.number() }),
  'call://ended': z.object({ app: text.nullable(), binary: text.nullable() }),
} as const;
export type BridgeEvent = keyof typeof BRIDGE_EVENTS;

/** The shell's own events (docs/bridge.md). */
export const SHELL_EVENTS = {
  'deep-link://new-url': z.array(text),
  'download://saved': z.object({ name: text, path: text }),
  'download://failed': z.object({ name: text, error: text }),
  'upload://progress': z.object({ path: text, sent: ms, total: ms }),
} as const;
