import { resetAnalytics } from './analytics';
import { isDesktopShell, secretDelete, secretGet, secretSet } from './bridge';
import { DEFAULT_SERVICE_ORIGIN } from './config';
import { STORAGE_KEYS, localStore } from './storage';

// The session token: inside the desktop shell it lives in the system's secret store, in a browser in
// local storage. It is cached here for the life of the page so every request can read it at once.

let token: string | null = null;
let loaded = false;
// False when the system has no keyring to keep the session in: it lasts until the app closes.
let remembered = true;

// How the backend says that no Secret Service runs at all (as opposed to a locked or refusing one).
const NO_KEYRING_SIGNS = [/^No keyring\b/i, /org\.freedesktop\.secrets was not provided/];

/** True for a secret-store failure that means no keyring runs on this system. */
export function isNoKeyring(err: unknown): boolean {
  const text = typeof err === 'string' ? err : err instanceof Error ? err.message : '';
  return NO_KEYRING_SIGNS.some((sign) => sign.test(text));
}

/** False when the sign-in holds only until the app closes, because no keyring could keep it. */
export function sessionRemembered(): boolean {
  return remembered;
}

/** `lumra_backend` when set, else the built-in origin; read on every call. */
export function serviceBaseUrl(): string {
  const override = localStore.get(STORAGE_KEYS.backend);
  return override ? override : DEFAULT_SERVICE_ORIGIN;
}

export async function loadSessionToken(): Promise<void> {
  if (loaded) return;
  if (isDesktopShell()) {
    let stored = await secretGet(STORAGE_KEYS.token).catch(() => null);
    if (!stored) {
      // A token left in local storage (older builds, a browser session) moves to the secret store.
      const legacy = localStore.get(STORAGE_KEYS.token);
      if (legacy) {
        stored = legacy;
        secretSet(STORAGE_KEYS.token, legacy).catch(() => undefined);
        localStore.remove(STORAGE_KEYS.token);
      }
    }
    token = stored;
  } else {
    token = localStore.get(STORAGE_KEYS.token);
  }
  loaded = true;
}

export function currentToken(): string | null {
  if (!loaded && !isDesktopShell()) {
    token = localStore.get(STORAGE_KEYS.token);
    loaded = true;
  }
  return token;
}

export function storeToken(value: string): void {
  token = value;
  loaded = true;
  if (isDesktopShell()) secretSet(STORAGE_KEYS.token, value).catch(() => undefined);
  else localStore.set(STORAGE_KEYS.token, value);
}

/**
 * Like `storeToken`, but inside the shell a failed secret-store write reaches the caller. Without any
 * keyring the session is kept for this run only (`sessionRemembered` turns false) instead of failing.
 */
export async function storeTokenAndWait(value: string): Promise<void> {
  token = value;
  loaded = true;
  remembered = true;
  if (!isDesktopShell()) {
    localStore.set(STORAGE_KEYS.token, value);
    return;
  }
  try {
    await secretSet(STORAGE_KEYS.token, value);
  } catch (err) {
    if (!isNoKeyring(err)) throw err;
    remembered = false;
  }
}

export function clearToken(): void {
  token = null;
  loaded = true;
  remembered = true;
  resetAnalytics();
  if (isDesktopShell()) secretDelete(STORAGE_KEYS.token).catch(() => undefined);
  else localStore.remove(STORAGE_KEYS.token);
}

/** Like `clearToken`, but waits until the secret store has let go of it. */
export async function clearTokenAndWait(): Promise<void> {
  token = null;
  loaded = true;
  remembered = true;
  resetAnalytics();
  if (isDesktopShell()) await secretDelete(STORAGE_KEYS.token);
  else localStore.remove(STORAGE_KEYS.token);
}

export function authHeaders(): Record<string, string> {
  const current = currentToken();
  return current ? { Authorization: `Bearer ${current}` } : {};
}

/** For tests: forget the cached token state as a new page would. */
export function resetSessionForTests(): void {
  token = null;
  loaded = false;
  remembered = true;
}
