import type { AudioDevice } from '../../lib/bridge';
import type { Warnings } from './recorderMachine';

/** Whole minutes (at least two digits), ":", seconds (two digits): 75 → "01:15", 6000 → "100:00". */
export function formatElapsed(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  const minutes = Math.floor(whole / 60);
  const rest = whole % 60;
  return `${String(minutes).padStart(2, '0')}:${String(rest).padStart(2, '0')}`;
}

/**
 * The microphone a recording uses: the one the capture tool says records, once it has; else the one
 * chosen (by name when listed). `inputs` is null while the devices are being listed.
 */
export function micLabel(choice: string, inputs: AudioDevice[] | null, recording: string | null = null): string {
  if (recording) return recording;
  if (!choice) return 'Automatic mic';
  if (!inputs) return 'Finding microphones…';
  // The capture tool records from the default microphone instead.
  return inputs.find((d) => d.id === choice)?.name ?? 'Chosen mic not found';
}

/** The page's (and so the window's) title while a recording runs: "● Recording 12:34 — Lumra". */
export function recordingTitle(paused: boolean, seconds: number): string {
  return `${paused ? '❚❚ Paused' : '● Recording'} ${formatElapsed(seconds)} — Lumra`;
}

/** Each warning of the recording in progress as the sentence the dock shows, in a fixed order. */
export function warningLines(warnings: Warnings): Array<{ key: string; text: string }> {
  const lines: Array<{ key: string; text: string }> = [];
  if (warnings.diskFull) lines.push({ key: 'disk-full', text: 'The disk is full: nothing more is being recorded. What was recorded is kept — stop to save it.' });
  else if (warnings.diskMinutesLeft !== undefined)
    lines.push({ key: 'disk-low', text: `Space for about ${warnings.diskMinutesLeft} more minutes of recording on this computer.` });
  if (warnings.systemSilent) lines.push({ key: 'system-silent', text: 'No sound from the computer for 30 s — is the call playing through another output?' });
  if (warnings.micSilent) lines.push({ key: 'mic-silent', text: 'The microphone is silent — is it muted?' });
  if (warnings.micFallback) lines.push({ key: 'mic-fallback', text: `Recording from ${warnings.micFallback}: the chosen microphone was disconnected` });
  if (warnings.systemFallback)
    lines.push({ key: 'system-fallback', text: `Recording the computer’s sound from ${warnings.systemFallback}: the output in use was disconnected` });
  return lines;
}

export const ERROR_BADGE_LENGTH = 40;

export function badgeCut(text: string): string {
  return text.slice(0, ERROR_BADGE_LENGTH);
}

/** "1 recording not uploaded", "3 recordings not uploaded". */
export function pendingTitle(count: number): string {
  return `${count} ${count === 1 ? 'recording' : 'recordings'} not uploaded`;
}

/** When a recording began, in the user's locale: "Dec 15, 10:42 AM". */
export function recordingWhen(startedAt: number): string {
  const date = new Date(startedAt);
  if (!startedAt || Number.isNaN(date.getTime())) return 'an unknown time';
  return date.toLocaleString(undefined, { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' });
}

/** Bytes as "820 KB", "12.4 MB" or "1.3 GB" (decimal units, as file managers show them). */
export function recordingSize(bytes: number): string {
  if (bytes >= 1e9) return `${(bytes / 1e9).toFixed(1)} GB`;
  if (bytes >= 1e6) return `${(bytes / 1e6).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(bytes / 1e3))} KB`;
}
