// The files of a recording, and which microphone it records from: the same facts as the C++ spellings in
// common/lumra/recording_files.h, checked to agree by a test that runs both on one table of cases.

/** The mix of a recording made at `startedAt` is "lumra-" + milliseconds since 1970 + ".wav". */
export const RECORDING_PREFIX = 'lumra-';
export const MIX_SUFFIX = '.wav';
export const JOURNAL_SUFFIX = '.journal';
/** The labels of the channel files beside a mix: the microphone and what the computer played. */
export const CHANNEL_LABELS = { mic: 'mic', system: 'sys' } as const;
export type ChannelLabel = (typeof CHANNEL_LABELS)[keyof typeof CHANNEL_LABELS];

/** The path less a final ".wav" (case-sensitive), the base of every file of the recording. */
export function recordingBase(path: string): string {
  return path.endsWith(MIX_SUFFIX) ? path.slice(0, -MIX_SUFFIX.length) : path;
}

/** `/x/rec.wav` with "mic" is `/x/rec.mic.wav`; a path without ".wav" gets the ending added. */
export function channelFilePath(path: string, label: string): string {
  return `${recordingBase(path)}.${label}.wav`;
}

/** Where the capture tool keeps the samples while it records: `/x/rec.wav` → `/x/rec.journal`. */
export function journalPath(path: string): string {
  return recordingBase(path) + JOURNAL_SUFFIX;
}

export function mixFileName(startedAt: number): string {
  return `${RECORDING_PREFIX}${startedAt}${MIX_SUFFIX}`;
}

/** The start time in a mix's file name ("lumra-<digits>.wav"), or null for any other name. */
export function startedAtOf(fileName: string): number | null {
  if (!fileName.startsWith(RECORDING_PREFIX) || !fileName.endsWith(MIX_SUFFIX)) return null;
  const digits = fileName.slice(RECORDING_PREFIX.length, -MIX_SUFFIX.length);
  return /^\d{1,18}$/.test(digits) ? Number(digits) : null;
}

/** The microphone to record from: a device id, or null for the default microphone (no id, or an empty one). */
export function chosenMicrophone(id: unknown): string | null {
  return typeof id === 'string' && id !== '' ? id : null;
}
