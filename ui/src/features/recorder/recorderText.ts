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
