import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { describe, it } from 'node:test';
import { bearer, caller, useService } from './support.js';

const harness = useService();
const { call, codeFor, newAccount } = caller(harness);
const base = () => harness.base;

describe('authentication', () => {
  for (const [method, pathname] of [
    ['GET', '/api/me'],
    ['POST', '/api/devices'],
    ['GET', '/api/notifications'],
    ['GET', '/api/action-items'],
    ['POST', '/api/meetings'],
    ['GET', '/api/meetings/mtg_x/audio'],
  ] as const) {
    it(`${method} ${pathname} needs a bearer token`, async () => {
      const response = await call(method, pathname, undefined, bearer('lst_not-a-real-token'));
      assert.equal(response.status, 401);
      assert.deepEqual(await response.json(), { error: 'Not signed in.' });
    });
  }

  it('keeps only hashes of passwords and tokens, and writes codes to the log', async () => {
    const { email, token } = await newAccount();
    const db = harness.service.app.db;
    const user = db.prepare('SELECT password_hash FROM users WHERE email = ?').get(email) as { password_hash: string };
    assert.match(user.password_hash, /^scrypt\$/);
    assert.equal((db.prepare('SELECT COUNT(*) AS n FROM sessions WHERE token_hash = ?').get(token) as { n: number }).n, 0);
    assert.ok(harness.logLines.some((line) => line.includes(`verification code for ${email}`)));
  });

  it('locks a code after five wrong attempts', async () => {
    const email = `lock-${Date.now()}@example.com`;
    await call('POST', '/api/auth/signup', { email, password: 'long enough' });
    const code = await codeFor(email);
    const wrong = code === '000000' ? '111111' : '000000';
    for (let i = 0; i < 5; i += 1) assert.equal((await call('POST', '/api/auth/verify', { email, code: wrong })).status, 400);
    const locked = await call('POST', '/api/auth/verify', { email, code });
    assert.equal(locked.status, 429);
  });

  it('logout ends the session', async () => {
    const { token } = await newAccount();
    assert.deepEqual(await (await call('GET', '/api/auth/session', undefined, bearer(token))).json(), { authenticated: true });
    await call('POST', '/api/auth/logout', undefined, bearer(token));
    assert.deepEqual(await (await call('GET', '/api/auth/session', undefined, bearer(token))).json(), { authenticated: false });
  });
});

describe('provider sign-in', () => {
  const verifier = 'verifier-of-the-test';
  const challenge = crypto.createHash('sha256').update(verifier).digest('hex');

  async function consent(fields: Record<string, string>): Promise<string> {
    await fetch(`${base()}/api/auth/oauth/google/consent`, { method: 'POST', body: new URLSearchParams(fields) });
    return ((await (await call('GET', '/__test/deep-link')).json()) as { link: string }).link;
  }

  it('cancel and a bad challenge end in their error codes', async () => {
    assert.equal(await consent({ dcc: challenge, decision: 'deny' }), 'lumra://auth/callback?error=denied');
    assert.equal(await consent({ dcc: 'short', decision: 'allow', email: 'a@b.co' }), 'lumra://auth/callback?error=state_mismatch');
    await fetch(`${base()}/api/auth/oauth/github/start?dcc=${challenge}`);
    assert.equal(harness.service.app.lastDeepLink, 'lumra://auth/callback?error=unknown_provider');
  });

  it('an account with a password needs it, and provider pages are not readable by other origins', async () => {
    const { email } = await newAccount();
    assert.equal(await consent({ dcc: challenge, decision: 'allow', email }), 'lumra://auth/callback?error=signin_failed');
    assert.match(await consent({ dcc: challenge, decision: 'allow', email, password: 'long enough' }), /\?code=/);
    const page = await fetch(`${base()}/api/auth/oauth/google/consent`, {
      method: 'POST',
      headers: { Origin: 'http://localhost:3000' },
      body: new URLSearchParams({ dcc: challenge, decision: 'deny' }),
    });
    assert.equal(page.headers.get('access-control-allow-origin'), null);
  });

  it('a code is used up by a wrong verifier', async () => {
    const link = await consent({ dcc: challenge, decision: 'allow', email: 'provider@example.com', password: 'provider password' });
    const code = new URL(link).searchParams.get('code');
    assert.ok(code, link);
    assert.equal((await call('POST', '/api/auth/oauth/desktop/exchange', { code, verifier: 'wrong' })).status, 400);
    assert.equal((await call('POST', '/api/auth/oauth/desktop/exchange', { code, verifier })).status, 400);
  });
});

describe('blob storage', () => {
  async function clientToken(token: string, meetingId: string, kind: string): Promise<string> {
    const response = await call(
      'POST',
      `/api/meetings/${meetingId}/upload-token`,
      { type: 'blob.generate-client-token', payload: { pathname: `meetings/${meetingId}/${kind}.wav`, clientPayload: JSON.stringify({ kind }), multipart: true } },
      bearer(token),
    );
    assert.equal(response.status, 200);
    return ((await response.json()) as { clientToken: string }).clientToken;
  }

  async function meeting(token: string): Promise<string> {
    const reply = await call('POST', '/api/meetings', { source: 'desktop', platform: 'desktop' }, bearer(token));
    return ((await reply.json()) as { meeting: { id: string } }).meeting.id;
  }

  it('refuses a path other than the token’s, and a missing token, with the library’s error shape', async () => {
    const { token } = await newAccount();
    const id = await meeting(token);
    const upload = await clientToken(token, id, 'audio');
    const wrongPath = await fetch(`${base()}/blob/?pathname=${encodeURIComponent(`meetings/${id}/mic.wav`)}`, {
      method: 'PUT',
      headers: bearer(upload),
      body: 'x',
    });
    assert.equal(wrongPath.status, 400);
    const body = (await wrongPath.json()) as { error: { code: string; message: string } };
    assert.equal(body.error.code, 'bad_request');
    const noToken = await fetch(`${base()}/blob/?pathname=${encodeURIComponent(`meetings/${id}/audio.wav`)}`, { method: 'PUT', body: 'x' });
    assert.equal(noToken.status, 403);
    assert.equal(((await noToken.json()) as { error: { code: string } }).error.code, 'forbidden');
  });

  it('assembles multipart uploads in part order and serves them to the owner only', async () => {
    const owner = await newAccount();
    const other = await newAccount();
    const id = await meeting(owner.token);
    const upload = await clientToken(owner.token, id, 'mic');
    const mpu = (action: string, extra: Record<string, string> = {}, body?: string) =>
      fetch(`${base()}/blob/mpu?pathname=${encodeURIComponent(`meetings/${id}/mic.wav`)}`, {
        method: 'POST',
        headers: { ...bearer(upload), 'x-mpu-action': action, ...extra },
        body,
      });
    const { uploadId, key } = (await (await mpu('create')).json()) as { uploadId: string; key: string };
    const part = async (n: number, text: string) =>
      ((await (await mpu('upload', { 'x-mpu-upload-id': uploadId, 'x-mpu-key': key, 'x-mpu-part-number': String(n) }, text)).json()) as { etag: string })
        .etag;
    const second = await part(2, 'world');
    const first = await part(1, 'hello ');
    const done = await mpu('complete', { 'x-mpu-upload-id': uploadId, 'x-mpu-key': key, 'content-type': 'application/json' }, JSON.stringify([
      { partNumber: 2, etag: second },
      { partNumber: 1, etag: first },
    ]));
    const { url } = (await done.json()) as { url: string };
    const mine = await fetch(url, { headers: bearer(owner.token) });
    assert.equal(await mine.text(), 'hello world');
    assert.equal((await fetch(url, { headers: bearer(other.token) })).status, 404);
    assert.equal((await fetch(url)).status, 403);
  });

  it('serves a stored file as what its bytes are, never as the type its uploader claimed', async () => {
    const { token } = await newAccount();
    const id = await meeting(token);
    const store = async (kind: string, body: BodyInit) => {
      const reply = await fetch(`${base()}/blob/?pathname=${encodeURIComponent(`meetings/${id}/${kind}.wav`)}`, {
        method: 'PUT',
        headers: { ...bearer(await clientToken(token, id, kind)), 'x-content-type': 'text/html' },
        body,
      });
      return ((await reply.json()) as { url: string }).url;
    };
    const wav = new Uint8Array(44);
    wav.set(new TextEncoder().encode('RIFF'), 0);
    wav.set(new TextEncoder().encode('WAVE'), 8);
    const cases: Array<[string, BodyInit, string]> = [
      ['a page', '<html><script>alert(document.cookie)</script></html>', 'application/octet-stream'],
      ['a recording', wav, 'audio/wav'],
    ];
    for (const [label, body, type] of cases) {
      const served = await fetch(await store(label === 'a page' ? 'mic' : 'tab', body), { headers: bearer(token) });
      assert.equal(served.headers.get('content-type'), type, label);
      assert.equal(served.headers.get('x-content-type-options'), 'nosniff', label);
    }
  });

  it('answers CORS preflights for the app with the upload headers listed', async () => {
    const preflight = await fetch(`${base()}/blob/mpu`, {
      method: 'OPTIONS',
      headers: { Origin: 'lumra-app://app', 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'authorization,x-mpu-action' },
    });
    assert.equal(preflight.status, 204);
    assert.equal(preflight.headers.get('access-control-allow-origin'), 'lumra-app://app');
    const allowed = preflight.headers.get('access-control-allow-headers') ?? '';
    for (const header of ['authorization', 'x-mpu-action', 'x-mpu-part-number', 'x-content-type', 'x-api-version']) {
      assert.ok(allowed.includes(header), header);
    }
    const foreign = await fetch(`${base()}/api/auth/session`, { headers: { Origin: 'https://evil.example' } });
    assert.equal(foreign.headers.get('access-control-allow-origin'), null);
  });
});
