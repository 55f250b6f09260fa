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
  const url = `${serviceUrl(startPath)}${joiner}client=desktop&dcc=${encodeURIComponent(challenge)}`;
  await openExternal(url);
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
