import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../../test/fakeShell';
import { challengeFor, createVerifier } from './verifier';

const originalFetch = globalThis.fetch;
const originalLocation = window.location;
let replaced: string[] = [];

beforeEach(() => {
  replaced = [];
  Object.defineProperty(window, 'location', {
    configurable: true,
    value: { ...originalLocation, pathname: '/', search: '', replace: (to: string) => replaced.push(to) },
  });
});
afterEach(() => {
  globalThis.fetch = originalFetch;
  Object.defineProperty(window, 'location', { configurable: true, value: originalLocation });
});

async function load() {
  vi.resetModules();
  return import('./providerSignIn');
}

describe('verifier and challenge', () => {
  it('makes a 43-character URL-safe verifier and a 64-digit hex challenge', async () => {
    const verifier = createVerifier();
    expect(verifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(createVerifier()).not.toBe(verifier);
    await expect(challengeFor('abc')).resolves.toBe('ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
  });
});

describe('handleDeepLink', () => {
  it('ignores other schemes without bringing the window forward', async () => {
    const shell = installFakeShell({ 'plugin:window|show': () => null });
    const { handleDeepLink } = await load();
    await handleDeepLink('https://example.com/?code=x');
    await handleDeepLink('not a url');
    expect(shell.invoke).not.toHaveBeenCalled();
    expect(replaced).toEqual([]);
  });

  it('exchanges a code once, stores the token in the secret store and reloads without a query', async () => {
    const secrets = new Map<string, string>([['lumra_oauth_verifier', 'the-verifier']]);
    installFakeShell({
      'plugin:window|unminimize': () => null,
      'plugin:window|show': () => null,
      'plugin:window|set_focus': () => null,
      secret_get: (a) => secrets.get(String(a!.account)) ?? null,
      secret_set: (a) => void secrets.set(String(a!.account), String(a!.value)),
      secret_delete: (a) => void secrets.delete(String(a!.account)),
    });
    const exchange = vi.fn(async () => Response.json({ token: 'tok-9', user: { email: 'a@b.co' } }));
    globalThis.fetch = exchange as typeof fetch;
    const { handleDeepLink } = await load();
    const link = 'lumra://auth/callback?code=one-time';
    await handleDeepLink(link);
    await handleDeepLink(link);
    expect(exchange).toHaveBeenCalledOnce();
    const [url, init] = exchange.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('http://127.0.0.1:8787/api/auth/oauth/desktop/exchange');
    expect(JSON.parse(String(init.body))).toEqual({ code: 'one-time', verifier: 'the-verifier' });
    expect(new Headers(init.headers).has('Authorization')).toBe(false);
    expect(secrets.get('lumra_token')).toBe('tok-9');
    expect(secrets.has('lumra_oauth_verifier')).toBe(false);
    expect(replaced).toEqual(['/']);
  });

  it.each([
    ['an error', 'lumra://auth/callback?error=denied', '/?authError=denied'],
    ['no verifier', 'lumra://auth/callback?code=abc', '/?authError=state_mismatch'],
  ])('with %s returns to the app with the code', async (_label, link, expected) => {
    const { handleDeepLink } = await load();
    await handleDeepLink(link);
    expect(replaced).toEqual([expected]);
  });

  it('a refused exchange ends in signin_failed', async () => {
    window.sessionStorage.setItem('lumra_oauth_verifier', 'v');
    globalThis.fetch = vi.fn(async () => Response.json({ error: 'Invalid or expired sign-in code.' }, { status: 400 })) as typeof fetch;
    const { handleDeepLink } = await load();
    await handleDeepLink('lumra://auth/callback?code=stale');
    expect(replaced).toEqual(['/?authError=signin_failed']);
  });
});

describe('a returning app connection', () => {
  it.each([
    ['an error', 'lumra://integrations?error=not_configured&provider=zoho', '?tab=integrations&error=not_configured&provider=zoho'],
    ['a connection', 'lumra://integrations?connected=notion', '?tab=integrations&connected=notion'],
  ])('with %s opens the integrations section instead of ending a sign-in', async (_label, link, query) => {
    installFakeShell({ 'plugin:window|unminimize': () => null, 'plugin:window|show': () => null, 'plugin:window|set_focus': () => null });
    const exchange = vi.fn();
    globalThis.fetch = exchange as typeof fetch;
    const { handleDeepLink } = await load();
    await handleDeepLink(link);
    expect(replaced).toEqual([]);
    expect(exchange).not.toHaveBeenCalled();
    expect(new URL(document.URL).search).toBe(query);
  });
});

describe('startDesktopSignIn', () => {
  it('keeps a verifier and opens the start address with its challenge', async () => {
    const shell = installFakeShell({ open_external: () => null, secret_set: () => null });
    const { startDesktopSignIn } = await load();
    await startDesktopSignIn('/api/auth/oauth/apple/start');
    const verifier = window.sessionStorage.getItem('lumra_oauth_verifier')!;
    const challenge = await challengeFor(verifier);
    expect(shell.invoke).toHaveBeenCalledWith('secret_set', { account: 'lumra_oauth_verifier', value: verifier });
    expect(shell.invoke).toHaveBeenCalledWith('open_external', {
      url: `http://127.0.0.1:8787/api/auth/oauth/apple/start?client=desktop&dcc=${challenge}`,
    });
  });
});
