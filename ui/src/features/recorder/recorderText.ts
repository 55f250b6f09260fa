import type { AudioDevice } from '../../lib/bridge';

/** Whole minutes (at least two digits), ":", seconds (two digits): 75 → "01:15", 6000 → "100:00". */
export function formatElapsed(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  const minutes = Math.floor(whole / 60);
  const rest = whole % 60;
  return `${String(minutes).padStart(2, '0')}:${String(rest).padStart(2, '0')}`;
}

export function micLabel(choice: string, inputs: AudioDevice[]): string {
  if (!choice) return 'Automatic mic';
  return inputs.find((d) => d.id === choice)?.name ?? 'Selected mic';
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
