import { resetAnalytics } from './analytics';
import { isDesktopShell, secretDelete, secretGet, secretSet, type SecretKept } from './bridge';
import { DEFAULT_SERVICE_ORIGIN } from './config';
import { shellServiceAddress } from './serviceAddress';
import { STORAGE_KEYS, localStore } from './storage';

// The session token: inside the desktop shell it lives in the system's secret store, in a browser in
// local storage. It is cached here for the life of the page so every request can read it at once.

let token: string | null = null;
let loaded = false;
// Set when the system has no keyring to keep the session in: it then lasts until the app ends, and this
// is the sentence that says so.
let notRemembered: string | null = null;

export const NOT_REMEMBERED = 'No keyring is running, so Lumra cannot remember your sign-in; you will be asked again next time.';

/** Null while the sign-in is kept in the keyring; else why it holds only until the app ends. */
export function sessionNotRemembered(): string | null {
  return notRemembered;
}

function noteHowKept(kept: SecretKept): void {
  notRemembered = kept.forSessionOnly ? kept.message || NOT_REMEMBERED : null;
}

/** `lumra_backend` when set, else the desktop app's address, else the built-in origin; read on every call. */
export function serviceBaseUrl(): string {
  const override = localStore.get(STORAGE_KEYS.backend);
  return override ? override : (shellServiceAddress()?.url ?? DEFAULT_SERVICE_ORIGIN);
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
  if (isDesktopShell()) secretSet(STORAGE_KEYS.token, value).then(noteHowKept, () => undefined);
  else localStore.set(STORAGE_KEYS.token, value);
}

/**
 * Like `storeToken`, but inside the shell a failed secret-store write reaches the caller. Without any
 * keyring the backend keeps the token for this run only; `sessionNotRemembered` then says so.
 */
export async function storeTokenAndWait(value: string): Promise<void> {
  token = value;
  loaded = true;
  notRemembered = null;
  if (isDesktopShell()) noteHowKept(await secretSet(STORAGE_KEYS.token, value));
  else localStore.set(STORAGE_KEYS.token, value);
}

export function clearToken(): void {
  token = null;
  loaded = true;
  notRemembered = null;
  resetAnalytics();
  if (isDesktopShell()) secretDelete(STORAGE_KEYS.token).catch(() => undefined);
  else localStore.remove(STORAGE_KEYS.token);
}

/** Like `clearToken`, but waits until the secret store has let go of it. */
export async function clearTokenAndWait(): Promise<void> {
  token = null;
  loaded = true;
  notRemembered = null;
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
  notRemembered = null;
}
