import { Me, read } from '@lumra/contracts';
import { initialOf as firstGrapheme } from '../lib/text';
import { STORAGE_KEYS, localStore } from '../lib/storage';

/** The signed-in user as the shell shows them (GET /api/me). */
export type Profile = Me;

/** Reads a reply of GET /api/me, or the copy of one kept for the next start. */
export const profileOf = (value: unknown): Profile | null => read(Me, value);

export function cachedProfile(): Profile | null {
  const raw = localStore.get(STORAGE_KEYS.me);
  if (!raw) return null;
  try {
    return profileOf(JSON.parse(raw));
  } catch {
    return null;
  }
}

/** The trimmed display name; an empty one counts as none. */
export function displayName(profile: Profile | null): string | null {
  const name = profile?.preferences?.displayName?.trim();
  return name ? name : null;
}

export function initialOf(profile: Profile | null): string {
  return firstGrapheme(displayName(profile), profile?.email);
}
