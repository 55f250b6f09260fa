import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../test/fakeShell';

const BASE = 'http://127.0.0.1:8787';
const originalFetch = globalThis.fetch;

afterEach(() => {
  globalThis.fetch = originalFetch;
  vi.doUnmock('./analytics');
});

/** A fresh page: new module state, the client over a recording fetch. */
async function freshPage(reply: () => Response | Promise<Response> = () => new Response('{}', { status: 200 })) {
  vi.resetModules();
  const identifyUser = vi.fn();
  const resetAnalytics = vi.fn();
  vi.doMock('./analytics', () => ({ identifyUser, resetAnalytics, initAnalytics: vi.fn() }));
  const underlying = vi.fn(async (_input: RequestInfo | URL, _init?: RequestInit) => reply());
  globalThis.fetch = underlying as typeof fetch;
  const client = await import('./serviceClient');
  const session = await import('./session');
  const sent = (i: number) => {
    const [input, init] = underlying.mock.calls[i]!;
    return { url: String(input), headers: new Headers(init?.headers), init };
  };
  return { underlying, client, fetch: client.serviceFetch, session, sent, identifyUser, resetAnalytics };
}

const json = (body: unknown, status = 200) => () => new Response(JSON.stringify(body), { status });

describe('service paths', () => {
  it('sends /api/ paths to the service with the token and without cookies', async () => {
    const page = await freshPage();
    page.session.storeToken('tok-1');
    await page.fetch('/api/meetings?limit=5', { credentials: 'include', headers: { 'Content-Type': 'application/json' } });
    const { url, headers, init } = page.sent(0);
    expect(url).toBe(`${BASE}/api/meetings?limit=5`);
    expect(headers.get('Authorization')).toBe('Bearer tok-1');
    expect(headers.get('Content-Type')).toBe('application/json');
    expect(init?.credentials).toBe('omit');
  });

  it('keeps a caller’s own Authorization header', async () => {
    const page = await freshPage();
    page.session.storeToken('tok-1');
    await page.fetch('/api/me', { headers: { Authorization: 'Bearer other' } });
    expect(page.sent(0).headers.get('Authorization')).toBe('Bearer other');
  });

  it.each([
    ['a full URL', 'https://storage.example.com/api/x'],
    ['a relative non-api path', '/logos/lumra.svg'],
  ])('leaves %s untouched and adds no token', async (_label, address) => {
    const page = await freshPage();
    page.session.storeToken('tok-1');
    const init = { method: 'GET' };
    await page.fetch(address, init);
    expect(page.underlying.mock.calls[0]).toEqual([address, init]);
  });

  it('follows a changed lumra_backend on the very next request', async () => {
    const page = await freshPage();
    await page.fetch('/api/auth/session');
    window.localStorage.setItem('lumra_backend', 'http://localhost:9999');
    await page.fetch('/api/auth/session');
    expect(page.sent(0).url).toBe(`${BASE}/api/auth/session`);
    expect(page.sent(1).url).toBe('http://localhost:9999/api/auth/session');
  });

  it.each(['/api/auth/login', '/api/auth/verify', '/api/auth/reset-password'])(
    'captures the token from a successful %s and identifies the user',
    async (path) => {
      const page = await freshPage(json({ token: 'new-token' }));
      const response = await page.fetch(path, { method: 'POST', body: JSON.stringify({ email: 'a@b.co' }) });
      await expect(response.json()).resolves.toEqual({ token: 'new-token' }); // the caller's body is unread
      expect(page.session.currentToken()).toBe('new-token');
      expect(window.localStorage.getItem('lumra_token')).toBe('new-token');
      expect(page.identifyUser).toHaveBeenCalledWith('a@b.co');
      await page.fetch('/api/me');
      expect(page.sent(1).headers.get('Authorization')).toBe('Bearer new-token');
    },
  );

  it('stores a token from a login whose body is not JSON, without identifying anyone', async () => {
    const page = await freshPage(json({ token: 'new-token' }));
    await page.fetch('/api/auth/login', { method: 'POST', body: 'email=a@b.co' });
    expect(page.session.currentToken()).toBe('new-token');
    expect(page.identifyUser).not.toHaveBeenCalled();
  });

  it.each([
    ['a failure status', json({ token: 'x', error: 'Incorrect email or password.' }, 401)],
    ['no string token', json({ token: 42 })],
    ['a body that does not parse', () => new Response('<html>', { status: 200 })],
  ])('keeps the old token after %s', async (_label, reply) => {
    const page = await freshPage(reply);
    page.session.storeToken('old');
    await page.fetch('/api/auth/login', { method: 'POST', body: '{"email":"a@b.co"}' });
    expect(page.session.currentToken()).toBe('old');
  });

  it('forgets the token once a logout reply arrives, whatever its status', async () => {
    const page = await freshPage(json({ error: 'boom' }, 500));
    page.session.storeToken('tok-1');
    await page.fetch('/api/auth/logout', { method: 'POST', credentials: 'include' });
    expect(page.sent(0).headers.get('Authorization')).toBe('Bearer tok-1');
    expect(page.session.currentToken()).toBeNull();
    expect(window.localStorage.getItem('lumra_token')).toBeNull();
    expect(page.resetAnalytics).toHaveBeenCalled();
  });

  it.each([
    ['unreachable', () => Promise.reject(new TypeError('Failed to fetch'))],
    ['aborted', () => Promise.reject(new DOMException('The operation timed out.', 'TimeoutError'))],
  ])('forgets the token when the logout request is %s', async (_label, reply) => {
    const page = await freshPage(reply);
    page.session.storeToken('tok-1');
    await expect(page.fetch('/api/auth/logout', { method: 'POST' })).rejects.toBeTruthy();
    expect(page.session.currentToken()).toBeNull();
    expect(window.localStorage.getItem('lumra_token')).toBeNull();
  });

  it('inside the shell, a sign-in the secret store refuses to keep fails with the store’s reason', async () => {
    installFakeShell({
      secret_set: () => {
        throw 'Cannot create an item in a locked collection';
      },
    });
    const page = await freshPage(json({ token: 'fresh' }));
    const login = page.fetch('/api/auth/login', { method: 'POST', body: '{"email":"a@b.co"}' });
    await expect(login).rejects.toThrow(
      'Signed in, but your session could not be saved in the system keyring: Cannot create an item in a locked collection',
    );
    expect(page.session.currentToken()).toBeNull();
    expect(page.identifyUser).not.toHaveBeenCalled();
  });

  it('inside the shell, a sign-in that the backend can keep only for this run goes through and says so', async () => {
    const sentence = 'No keyring is running, so Lumra cannot remember your sign-in; you will be asked again next time.';
    installFakeShell({ secret_set: () => ({ keptForSession: true, message: sentence }) });
    const page = await freshPage(json({ token: 'fresh' }));
    const login = await page.fetch('/api/auth/login', { method: 'POST', body: '{"email":"a@b.co"}' });
    expect(login.ok).toBe(true);
    expect(page.session.currentToken()).toBe('fresh');
    expect(page.session.sessionNotRemembered()).toBe(sentence);
    expect(page.identifyUser).toHaveBeenCalledWith('a@b.co');
    page.session.clearToken();
    expect(page.session.sessionNotRemembered()).toBeNull();
  });

  it('tells whether the service answered: no answer marks it unreachable, any answer (an error too) reachable again', async () => {
    let reachable = false;
    const page = await freshPage(() => (reachable ? new Response('{"error":"nope"}', { status: 500 }) : Promise.reject(new TypeError('Failed to fetch'))));
    const connectivity = await import('./connectivity');
    await expect(page.fetch('/api/me')).rejects.toBeInstanceOf(page.client.NetworkError);
    expect(connectivity.serviceReachable()).toBe(false);
    reachable = true;
    await page.fetch('/api/me');
    expect(connectivity.serviceReachable()).toBe(true);
  });

  it('inside the shell, sends no token before the stored one is loaded, then moves a local token to the secret store', async () => {
    const secrets = new Map<string, string>();
    installFakeShell({
      secret_get: (a) => secrets.get(String(a!.account)) ?? null,
      secret_set: (a) => void secrets.set(String(a!.account), String(a!.value)),
    });
    window.localStorage.setItem('lumra_token', 'legacy');
    const page = await freshPage();
    await page.fetch('/api/auth/session');
    expect(page.sent(0).headers.has('Authorization')).toBe(false);
    await page.session.loadSessionToken();
    await page.fetch('/api/auth/session');
    expect(page.sent(1).headers.get('Authorization')).toBe('Bearer legacy');
    await vi.waitFor(() => expect(secrets.get('lumra_token')).toBe('legacy'));
    expect(window.localStorage.getItem('lumra_token')).toBeNull();
  });
});

describe('device registration', () => {
  it('identifies the platform from the user agent', async () => {
    const { devicePlatform } = await import('./device');
    expect(devicePlatform('Mozilla/5.0 (Windows NT 10.0; Win64; x64)')).toEqual({ platform: 'desktop-win', name: 'Windows PC' });
    expect(devicePlatform('Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)')).toEqual({ platform: 'desktop-mac', name: 'Mac' });
    expect(devicePlatform('Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15')).toEqual({ platform: 'desktop-linux', name: 'Linux PC' });
  });
});

describe('replies', () => {
  it.each([
    [new Response('{"error":"Meeting not found."}', { status: 404 }), 404, 'Meeting not found.', 'Meeting not found.'],
    [new Response('{}', { status: 500 }), 500, null, 'Request failed (500)'],
    [new Response('{"error":"  "}', { status: 400 }), 400, null, 'Request failed (400)'],
    [new Response('<html>', { status: 502 }), 502, null, 'Request failed (502)'],
  ])('a failed reply throws a ServiceError with its status and error text (%#)', async (response, status, serviceText, message) => {
    const { readReply, ServiceError } = await import('./serviceClient');
    const err: unknown = await readReply(response).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(ServiceError);
    expect(err).toMatchObject({ status, serviceText, message });
  });

  it.each([
    ['not json', {}],
    ['', {}],
    ['[1,2]', {}],
    ['{"meetings":[]}', { meetings: [] }],
  ])('a success with the body %j reads as %j', async (body, expected) => {
    const { readReply } = await import('./serviceClient');
    await expect(readReply(new Response(body, { status: 200 }))).resolves.toEqual(expected);
  });
});

describe('request', () => {
  it.each([
    ['get', (c: Client) => c.api.get('/api/meetings?limit=50'), 'GET', undefined],
    ['post', (c: Client) => c.api.post('/api/meetings', { title: 'Untitled note' }), 'POST', '{"title":"Untitled note"}'],
    ['patch', (c: Client) => c.api.patch('/api/meetings/m1', { title: 'x' }), 'PATCH', '{"title":"x"}'],
    ['del', (c: Client) => c.api.del('/api/meetings/m1'), 'DELETE', undefined],
    ['del with a body', (c: Client) => c.api.del('/api/meetings/me', { body: { confirm: 'a@b.co' } }), 'DELETE', '{"confirm":"a@b.co"}'],
  ])('%s sends its method, JSON only with a body, to the service with the token', async (_label, call, method, body) => {
    const page = await freshPage(json({ ok: true }));
    page.session.storeToken('tok-1');
    await expect(call(page.client)).resolves.toEqual({ ok: true });
    const { url, headers, init } = page.sent(0);
    expect(url.startsWith(`${BASE}/api/meetings`)).toBe(true);
    expect(init?.method).toBe(method);
    expect(init?.body).toBe(body);
    expect(headers.get('Content-Type')).toBe(body ? 'application/json' : null);
    expect(headers.get('Authorization')).toBe('Bearer tok-1');
    expect(init?.credentials).toBe('omit');
  });

  it('sends a form as it is, leaving its content type to the browser', async () => {
    const page = await freshPage();
    const form = new FormData();
    form.append('file', new Blob(['RIFF']), 'a.wav');
    await page.client.request('POST', '/api/meetings/m1/process', { form });
    expect(page.sent(0).init?.body).toBe(form);
    expect(page.sent(0).headers.has('Content-Type')).toBe(false);
  });

  it('a failure to reach the service is a NetworkError; an abort stays an abort', async () => {
    const page = await freshPage(() => Promise.reject(new TypeError('Failed to fetch')));
    const offline: unknown = await page.client.api.get('/api/me').catch((e: unknown) => e);
    expect(offline).toBeInstanceOf(page.client.NetworkError);

    const controller = new AbortController();
    controller.abort();
    page.underlying.mockImplementationOnce(async (_input, init) => {
      init?.signal?.throwIfAborted();
      return new Response('{}');
    });
    const aborted: unknown = await page.client.api.get('/api/me', { signal: controller.signal }).catch((e: unknown) => e);
    expect(page.client.isAbort(aborted)).toBe(true);
    expect(page.sent(1).init?.signal).toBe(controller.signal);
  });

  it('apiPath encodes each value as one segment', async () => {
    const { apiPath } = await import('./serviceClient');
    expect(apiPath`/api/meetings/${'a/../b?x'}/share`).toBe('/api/meetings/a%2F..%2Fb%3Fx/share');
    expect(apiPath`/api/meetings?q=${'50% off & more'}&limit=${50}`).toBe('/api/meetings?q=50%25%20off%20%26%20more&limit=50');
  });
});

type Client = typeof import('./serviceClient');
