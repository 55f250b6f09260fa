import { identifyUser } from './analytics';
import { clearToken, currentToken, serviceBaseUrl, storeToken } from './session';

// Screens call the service with relative "/api/" paths as if the page came from the service itself.
// This rewriting sends those calls to the service's origin with the session token as a bearer
// credential, captures tokens from sign-in replies and forgets the token on logout.

const API_PREFIX = '/api/';
const LOGOUT_PATH = '/api/auth/logout';
const TOKEN_CAPTURING_PATHS = ['/api/auth/login', '/api/auth/verify', '/api/auth/reset-password'];

let installed = false;

function urlText(input: RequestInfo | URL): string | undefined {
  if (typeof input === 'string') return input;
  if (input instanceof URL) return input.toString();
  if (typeof Request !== 'undefined' && input instanceof Request) return input.url;
  return undefined;
}

function emailFromBody(body: BodyInit | null | undefined): string | null {
  if (typeof body !== 'string') return null;
  try {
    const parsed: unknown = JSON.parse(body);
    const email = parsed && typeof parsed === 'object' ? (parsed as { email?: unknown }).email : undefined;
    return typeof email === 'string' ? email : null;
  } catch {
    return null;
  }
}

async function captureToken(response: Response, email: string | null): Promise<void> {
  if (!response.ok) return;
  try {
    const body: unknown = await response.clone().json();
    const value = body && typeof body === 'object' ? (body as { token?: unknown }).token : undefined;
    if (typeof value !== 'string') return;
    storeToken(value);
    if (email) identifyUser(email);
  } catch {
    // a reply without a readable body keeps the old token
  }
}

export function installApiRewrite(): void {
  if (installed) return;
  installed = true;
  const previous = globalThis.fetch.bind(globalThis);

  globalThis.fetch = async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const path = urlText(input);
    if (typeof path !== 'string' || !path.startsWith(API_PREFIX)) return previous(input, init);

    const target = serviceBaseUrl() + path;
    const isRequest = typeof Request !== 'undefined' && input instanceof Request;
    const headers = new Headers(init?.headers ?? (isRequest ? input.headers : undefined));
    const token = currentToken();
    if (token && !headers.has('Authorization')) headers.set('Authorization', `Bearer ${token}`);
    const options: RequestInit = { ...init, headers };
    if (options.credentials === 'include') options.credentials = 'omit';

    const capturing = TOKEN_CAPTURING_PATHS.some((p) => path.startsWith(p));
    const email = capturing ? emailFromBody(init?.body) : null;

    const response = isRequest ? await previous(new Request(target, input), options) : await previous(target, options);

    if (path.startsWith(LOGOUT_PATH)) clearToken();
    else if (capturing) await captureToken(response, email);
    return response;
  };
}
