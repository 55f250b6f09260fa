// Web storage with every access guarded: disabled storage or a full quota must never break a screen,
// so failures are ignored and reads then yield nothing.

export const STORAGE_KEYS = {
  backend: 'lumra_backend',
  token: 'lumra_token',
  me: 'lumra_me',
  micDevice: 'lumra_mic_device',
  enhancedEcho: 'lumra_enhanced_echo',
  pendingMeetings: 'lumra_pending_meetings',
  whatsapp: 'lumra_whatsapp',
  oauthVerifier: 'lumra_oauth_verifier',
  oauthHandled: 'lumra_oauth_handled',
  theme: 'lumra_theme',
} as const;

type Area = 'localStorage' | 'sessionStorage';

function area(name: Area): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window[name];
  } catch {
    return null;
  }
}

function read(name: Area, key: string): string | null {
  try {
    return area(name)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(name: Area, key: string, value: string): void {
  try {
    area(name)?.setItem(key, value);
  } catch {
    // storage unavailable or full: the value is simply not kept
  }
}

function remove(name: Area, key: string): void {
  try {
    area(name)?.removeItem(key);
  } catch {
    // nothing to do
  }
}

export const localStore = {
  get: (key: string) => read('localStorage', key),
  set: (key: string, value: string) => write('localStorage', key, value),
  remove: (key: string) => remove('localStorage', key),
};

export const sessionStore = {
  get: (key: string) => read('sessionStorage', key),
  set: (key: string, value: string) => write('sessionStorage', key, value),
  remove: (key: string) => remove('sessionStorage', key),
};

const PREFIX = 'lumra_';

/** Removes every key of ours from both storage areas (account deletion). */
export function clearAllLumraKeys(): void {
  for (const name of ['localStorage', 'sessionStorage'] as const) {
    try {
      const store = area(name);
      if (!store) continue;
      const keys = Array.from({ length: store.length }, (_, i) => store.key(i)).filter((k): k is string => !!k && k.startsWith(PREFIX));
      for (const key of keys) store.removeItem(key);
    } catch {
      // storage unavailable: nothing was kept there
    }
  }
}
