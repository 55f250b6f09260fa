import { initialOf as firstGrapheme } from '../lib/text';
import { STORAGE_KEYS, localStore } from '../lib/storage';

export interface Profile {
  email?: string;
  preferences?: {
    displayName?: string;
    timezone?: string;
    language?: string;
    summaryTemplate?: string;
    whatsappNumber?: string;
    vocabulary?: string;
  };
}

export function cachedProfile(): Profile | null {
  const raw = localStore.get(STORAGE_KEYS.me);
  if (!raw) return null;
  try {
    const parsed: unknown = JSON.parse(raw);
    return parsed && typeof parsed === 'object' ? (parsed as Profile) : null;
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
