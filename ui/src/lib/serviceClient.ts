import { identifyUser } from './analytics';
import { reportServiceReachable } from './connectivity';
import { clearToken, currentToken, serviceBaseUrl, storeTokenAndWait } from './session';

// The one way the interface reaches the service. Screens name relative "/api/" paths as if the page
// came from the service itself; `serviceFetch` sends them to the service's origin with the session
// token as a bearer credential, captures tokens from sign-in replies and forgets the token on logout.
// `request` (and `api.get/post/patch/del`) add JSON bodies, reply parsing and typed errors on top.

const API_PREFIX = '/api/';
const LOGOUT_PATH = '/api/auth/logout';
const TOKEN_CAPTURING_PATHS = ['/api/auth/login', '/api/auth/verify', '/api/auth/reset-password'];

/** A reply with a non-success status. `serviceText` is the reply's own `error` text, when it has one. */
export class ServiceError extends Error {
  override readonly name = 'ServiceError';
  readonly status: number;
  readonly serviceText: string | null;
  readonly body: Record<string, unknown>;

  constructor(status: number, body: Record<string, unknown>) {
    const text = typeof body.error === 'string' && body.error.trim() ? body.error : null;
    super(text ?? `Request failed (${status})`);
    this.status = status;
    this.serviceText = text;
    this.body = body;
  }
}

/** The service could not be reached at all (offline, refused, CORS). */
export class NetworkError extends Error {
  override readonly name = 'NetworkError';

  constructor(cause: unknown) {
    super('The service could not be reached.', { cause });
  }
}

/** True for the rejection of a request whose signal was aborted. */
export function isAbort(err: unknown): boolean {
  return !!err && typeof err === 'object' && (err as { name?: unknown }).name === 'AbortError';
}

/** The service's address for a path: for links and libraries that make their own requests. */
export function serviceUrl(path: string): string {
  return serviceBaseUrl() + path;
}

/**
 * Builds a path with every interpolated value encoded as one segment or query value:
 * apiPath`/api/meetings/${id}` never lets an id reach another endpoint.
 */
export function apiPath(strings: TemplateStringsArray, ...values: Array<string | number>): string {
  return strings.reduce((out, part, i) => out + part + (i < values.length ? encodeURIComponent(String(values[i])) : ''), '');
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

/** The sentence shown when the service signed the user in but the secret store would not keep the session. */
export const SESSION_NOT_SAVED = 'Signed in, but your session could not be saved in the system keyring';

async function captureToken(response: Response, email: string | null): Promise<void> {
  if (!response.ok) return;
  let value: unknown;
  try {
    const body: unknown = await response.clone().json();
    value = body && typeof body === 'object' ? (body as { token?: unknown }).token : undefined;
  } catch {
    return; // a reply without a readable body keeps the old token
  }
  if (typeof value !== 'string') return;
  // Waited for: a session the secret store did not keep would silently end at the next launch.
  try {
    await storeTokenAndWait(value);
  } catch (err) {
    clearToken();
    throw new Error(`${SESSION_NOT_SAVED}: ${errorMessage(err)}`, { cause: err });
  }
  if (email) identifyUser(email);
}

function errorMessage(err: unknown): string {
  if (typeof err === 'string') return err;
  const message = err && typeof err === 'object' ? (err as { message?: unknown }).message : undefined;
  return typeof message === 'string' ? message : String(err);
}

/**
 * `fetch` for service paths. A "/api/" path goes to `serviceBaseUrl` with the cached token (a
 * caller's own Authorization header wins) and without cookies; any other address passes through
 * untouched. Rejects with a `NetworkError`, or the abort error when the signal fired.
 */
export async function serviceFetch(path: string, init: RequestInit = {}): Promise<Response> {
  if (!path.startsWith(API_PREFIX)) return send(path, init);

  const headers = new Headers(init.headers);
  const token = currentToken();
  if (token && !headers.has('Authorization')) headers.set('Authorization', `Bearer ${token}`);
  const options: RequestInit = { ...init, headers };
  if (options.credentials === 'include') options.credentials = 'omit';

  const capturing = TOKEN_CAPTURING_PATHS.some((p) => path.startsWith(p));
  const email = capturing ? emailFromBody(init.body) : null;

  if (path.startsWith(LOGOUT_PATH)) {
    // Signing out always signs out here, whether the service answered, failed or was never reached.
    try {
      return await sendToService(serviceBaseUrl() + path, options);
    } finally {
      clearToken();
    }
  }
  const response = await sendToService(serviceBaseUrl() + path, options);
  if (capturing) await captureToken(response, email);
  return response;
}

/** `send`, telling the connectivity watch whether the service answered. */
async function sendToService(address: string, init: RequestInit): Promise<Response> {
  try {
    const response = await send(address, init);
    reportServiceReachable(true);
    return response;
  } catch (err) {
    if (err instanceof NetworkError) reportServiceReachable(false);
    throw err;
  }
}

async function send(address: string, init: RequestInit): Promise<Response> {
  try {
    return await fetch(address, init);
  } catch (err) {
    if (isAbort(err) || init.signal?.aborted) throw err;
    throw new NetworkError(err);
  }
}

/** The reply's JSON object (a body that does not parse counts as empty); a non-success throws `ServiceError`. */
export async function readReply<T = Record<string, unknown>>(response: Response): Promise<T> {
  let body: Record<string, unknown> = {};
  try {
    const parsed: unknown = await response.json();
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) body = parsed as Record<string, unknown>;
  } catch (err) {
    if (isAbort(err)) throw err;
    body = {};
  }
  if (!response.ok) throw new ServiceError(response.status, body);
  return body as T;
}

export type Method = 'GET' | 'POST' | 'PATCH' | 'PUT' | 'DELETE';

export interface RequestOptions {
  /** Sent as JSON with "Content-Type: application/json". */
  body?: unknown;
  /** Sent as a multipart form instead of a JSON body. */
  form?: FormData;
  signal?: AbortSignal;
  headers?: Record<string, string>;
}

/**
 * One service call: resolves to the reply's JSON object (typed by the caller's `api.ts`), rejects
 * with `ServiceError` for a non-success status, `NetworkError` when unreachable, or the abort error.
 * Never retried.
 */
export async function request<T = Record<string, unknown>>(method: Method, path: string, options: RequestOptions = {}): Promise<T> {
  const headers: Record<string, string> = { ...options.headers };
  let body: BodyInit | undefined;
  if (options.form) body = options.form;
  else if (options.body !== undefined) {
    headers['Content-Type'] = 'application/json';
    body = JSON.stringify(options.body);
  }
  const response = await serviceFetch(path, { method, headers, body, signal: options.signal, credentials: 'include' });
  return readReply<T>(response);
}

type Options = Omit<RequestOptions, 'body'>;

export const api = {
  get: <T = Record<string, unknown>>(path: string, options?: Options) => request<T>('GET', path, options),
  post: <T = Record<string, unknown>>(path: string, body?: unknown, options?: Options) => request<T>('POST', path, { ...options, body }),
  patch: <T = Record<string, unknown>>(path: string, body?: unknown, options?: Options) => request<T>('PATCH', path, { ...options, body }),
  /** A DELETE rarely carries a body; when it must (DELETE /api/me with `confirm`), pass `{ body }`. */
  del: <T = Record<string, unknown>>(path: string, options?: RequestOptions) => request<T>('DELETE', path, options),
};
