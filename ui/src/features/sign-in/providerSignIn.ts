import { identifyUser } from '../../lib/analytics';
import { bringWindowToFront, isDesktopShell, openExternal, secretDelete, secretGet, secretSet } from '../../lib/bridge';
import { isConnectionReturn, showConnectionReturn } from '../../lib/connections';
import { readReply, serviceFetch, serviceUrl } from '../../lib/serviceClient';
import { storeTokenAndWait } from '../../lib/session';
import { STORAGE_KEYS, sessionStore } from '../../lib/storage';
import { challengeFor, createVerifier } from './verifier';

// Provider sign-in from the desktop app: the provider's pages open in the system browser, and the
// service hands the result back through a `lumra:` deep link that this module exchanges for a token.
// The same links also bring back app connections (lib/connections.ts), which only change the section.
// In a browser there is no app to hand a `lumra:` link to: the provider's pages open in this tab
// and return to this page with `code` (or `authError`) in its query.

const PROVIDER_START = /^\/api\/auth\/oauth\/(google|apple)\/start/;
const DEEP_LINK_SCHEME = 'lumra:';

let intercepting = false;

/** Turns clicks on provider links into the desktop sign-in flow. Installed once. */
export function interceptSignInLinks(): void {
  if (intercepting || typeof document === 'undefined') return;
  intercepting = true;
  document.addEventListener(
    'click',
    (event) => {
      const target = event.target instanceof Element ? event.target : null;
      const link = target?.closest('a');
      const address = link?.getAttribute('href') ?? '';
      if (!PROVIDER_START.test(address)) return;
      event.preventDefault();
      void startDesktopSignIn(address);
    },
    true,
  );
}

export async function startDesktopSignIn(startPath: string): Promise<void> {
  const verifier = createVerifier();
  sessionStore.set(STORAGE_KEYS.oauthVerifier, verifier);
  if (isDesktopShell()) {
    try {
      await secretSet(STORAGE_KEYS.oauthVerifier, verifier);
    } catch {
      // session storage still holds it while the page lives
    }
  }
  const challenge = await challengeFor(verifier);
  const joiner = startPath.includes('?') ? '&' : '?';
  if (!isDesktopShell()) {
    const back = window.location.origin + window.location.pathname;
    window.location.assign(
      `${serviceUrl(startPath)}${joiner}dcc=${encodeURIComponent(challenge)}&return=${encodeURIComponent(back)}`,
    );
    return;
  }
  const url = `${serviceUrl(startPath)}${joiner}client=desktop&dcc=${encodeURIComponent(challenge)}`;
  await openExternal(url);
}

/**
 * A browser sign-in that came back to this page: takes `code` out of the address (without a
 * history entry) and exchanges it. Answers false when there was nothing to take.
 */
export function takeBrowserSignInReturn(): boolean {
  if (isDesktopShell() || typeof window === 'undefined') return false;
  const params = new URLSearchParams(window.location.search);
  const code = params.get('code');
  if (!code || !sessionStore.get(STORAGE_KEYS.oauthVerifier)) return false;
  params.delete('code');
  const rest = params.toString();
  window.history.replaceState(window.history.state, '', window.location.pathname + (rest ? `?${rest}` : ''));
  void exchangeCode(code);
  return true;
}

/** Reloads the page at its path, carrying an error code for the sign-in screen when given. */
export function returnToApp(code?: string): void {
  const query = code ? `?authError=${encodeURIComponent(code)}` : '';
  window.location.replace(window.location.pathname + query);
}

export async function clearVerifier(): Promise<void> {
  sessionStore.remove(STORAGE_KEYS.oauthVerifier);
  if (isDesktopShell()) {
    try {
      await secretDelete(STORAGE_KEYS.oauthVerifier);
    } catch {
      // nothing left to protect once the exchange is over
    }
  }
}

async function pendingVerifier(): Promise<string | null> {
  const stored = sessionStore.get(STORAGE_KEYS.oauthVerifier);
  if (stored) return stored;
  if (!isDesktopShell()) return null;
  try {
    return await secretGet(STORAGE_KEYS.oauthVerifier);
  } catch {
    return null;
  }
}

interface ExchangeReply {
  token?: unknown;
  user?: { email?: unknown };
}

export async function handleDeepLink(urlText: string): Promise<void> {
  let url: URL;
  try {
    url = new URL(urlText);
  } catch {
    return;
  }
  if (url.protocol !== DEEP_LINK_SCHEME) return;
  void bringWindowToFront();
  if (sessionStore.get(STORAGE_KEYS.oauthHandled) === urlText) return;
  sessionStore.set(STORAGE_KEYS.oauthHandled, urlText);

  // An app connection coming back is not a sign-in: its error must not end the session's screen.
  if (isConnectionReturn(url)) {
    showConnectionReturn(url);
    return;
  }
  const error = url.searchParams.get('error');
  if (error) {
    returnToApp(error);
    return;
  }
  const code = url.searchParams.get('code');
  if (!code) return;
  await exchangeCode(code);
}

async function exchangeCode(code: string): Promise<void> {
  const verifier = await pendingVerifier();
  if (!verifier) {
    returnToApp('state_mismatch');
    return;
  }
  try {
    // An absolute address: the exchange goes out without any token the page may still hold.
    const response = await serviceFetch(serviceUrl('/api/auth/oauth/desktop/exchange'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ code, verifier }),
    });
    const reply = await readReply<ExchangeReply>(response);
    if (typeof reply.token !== 'string' || !reply.token) {
      returnToApp('signin_failed');
      return;
    }
    await storeTokenAndWait(reply.token);
    if (typeof reply.user?.email === 'string') identifyUser(reply.user.email);
    await clearVerifier();
    returnToApp();
  } catch {
    returnToApp('signin_failed');
  }
}
