import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import http from 'node:http';
import { describe, it } from 'node:test';
import { hashPassword } from '../secrets.js';
import { bearer, caller, useService } from './support.js';

// Ways found to break the stand-in, each kept shut.
const harness = useService({ LUMRA_STANDIN_MAX_BLOB_BYTES: '1000' });
const { call, codeFor, newAccount } = caller(harness);

async function uploadToken(token: string, kind = 'audio'): Promise<{ id: string; upload: string; pathname: string }> {
  const meeting = await call('POST', '/api/meetings', { source: 'desktop', platform: 'desktop' }, bearer(token));
  const id = ((await meeting.json()) as { meeting: { id: string } }).meeting.id;
  const pathname = `meetings/${id}/${kind}.wav`;
  const reply = await call(
    'POST',
    `/api/meetings/${id}/upload-token`,
    { type: 'blob.generate-client-token', payload: { pathname, clientPayload: JSON.stringify({ kind }), multipart: true } },
    bearer(token),
  );
  return { id, pathname, upload: ((await reply.json()) as { clientToken: string }).clientToken };
}

const put = (upload: string, pathname: string, body: string) =>
  fetch(`${harness.base}/blob/?pathname=${encodeURIComponent(pathname)}`, { method: 'PUT', headers: bearer(upload), body });

const mpu = (upload: string, pathname: string, headers: Record<string, string>, body?: string) =>
  fetch(`${harness.base}/blob/mpu?pathname=${encodeURIComponent(pathname)}`, { method: 'POST', headers: { ...bearer(upload), ...headers }, body });

describe('upload tokens', () => {
  it('work for one upload only', async () => {
    const { token } = await newAccount();
    const single = await uploadToken(token);
    assert.equal((await put(single.upload, single.pathname, 'first')).status, 200);
    assert.equal((await put(single.upload, single.pathname, 'again')).status, 403);

    const multi = await uploadToken(token, 'mic');
    const { uploadId } = (await (await mpu(multi.upload, multi.pathname, { 'x-mpu-action': 'create' })).json()) as { uploadId: string };
    assert.equal((await mpu(multi.upload, multi.pathname, { 'x-mpu-action': 'create' })).status, 403, 'a second upload with one token');
    const part = (await (
      await mpu(multi.upload, multi.pathname, { 'x-mpu-action': 'upload', 'x-mpu-upload-id': uploadId, 'x-mpu-part-number': '1' }, 'part')
    ).json()) as { etag: string };
    const complete = { 'x-mpu-action': 'complete', 'x-mpu-upload-id': uploadId };
    const parts = JSON.stringify([{ partNumber: 1, etag: part.etag }]);
    assert.equal((await mpu(multi.upload, multi.pathname, complete, parts)).status, 200);
    assert.equal((await mpu(multi.upload, multi.pathname, complete, parts)).status, 403, 'completing twice');
  });

  it('die when the session that asked for them signs out', async () => {
    const { token } = await newAccount();
    const { upload, pathname } = await uploadToken(token);
    await call('POST', '/api/auth/logout', undefined, bearer(token));
    assert.equal((await put(upload, pathname, 'late')).status, 403);
  });

  it('hold the size limit for a whole multipart upload, not only for each part', async () => {
    const { token } = await newAccount();
    const single = await uploadToken(token);
    const tooBig = await put(single.upload, single.pathname, 'x'.repeat(1001));
    assert.equal(tooBig.status, 400);
    assert.equal(((await tooBig.json()) as { error: { code: string } }).error.code, 'file_too_large');

    const multi = await uploadToken(token, 'tab');
    const { uploadId } = (await (await mpu(multi.upload, multi.pathname, { 'x-mpu-action': 'create' })).json()) as { uploadId: string };
    const send = (n: number) =>
      mpu(multi.upload, multi.pathname, { 'x-mpu-action': 'upload', 'x-mpu-upload-id': uploadId, 'x-mpu-part-number': String(n) }, 'y'.repeat(600));
    assert.equal((await send(1)).status, 200);
    assert.equal((await send(1)).status, 200, 'sending a part again replaces it');
    assert.equal((await send(2)).status, 400);
  });

  it('hold it for parts that arrive at the same time, which are joined without holding them whole', async () => {
    const { token } = await newAccount();
    const multi = await uploadToken(token, 'mic');
    const { uploadId } = (await (await mpu(multi.upload, multi.pathname, { 'x-mpu-action': 'create' })).json()) as { uploadId: string };
    // Four parts of 300 bytes, each well under the 1000-byte limit: their second halves are sent only
    // once all four have begun.
    let release: () => void = () => {};
    const allBegun = new Promise<void>((resolve) => (release = resolve));
    const part = (n: number) =>
      fetch(`${harness.base}/blob/mpu?pathname=${encodeURIComponent(multi.pathname)}`, {
        method: 'POST',
        headers: { ...bearer(multi.upload), 'x-mpu-action': 'upload', 'x-mpu-upload-id': uploadId, 'x-mpu-part-number': String(n) },
        body: new ReadableStream({
          async start(controller) {
            controller.enqueue(new TextEncoder().encode('z'.repeat(150)));
            await allBegun;
            controller.enqueue(new TextEncoder().encode('z'.repeat(150)));
            controller.close();
          },
        }),
        duplex: 'half',
      } as RequestInit);
    const sent = [1, 2, 3, 4].map(part);
    setTimeout(release, 200);
    const replies = await Promise.all(sent);
    const stored = await Promise.all(replies.map(async (reply, i) => ({ n: i + 1, ok: reply.ok, body: (await reply.json()) as { etag?: string } })));
    const kept = stored.filter((r) => r.ok);
    assert.ok(kept.length <= 3, `${kept.length} parts of 300 bytes kept against a limit of 1000`);
    const complete = await mpu(
      multi.upload,
      multi.pathname,
      { 'x-mpu-action': 'complete', 'x-mpu-upload-id': uploadId },
      JSON.stringify(kept.map((r) => ({ partNumber: r.n, etag: r.body.etag }))),
    );
    assert.equal(complete.status, 200);
    const blob = harness.service.app.blobRecords.blob(multi.pathname, (await (await call('GET', '/api/me', undefined, bearer(token))).json() as { id: string }).id);
    assert.equal(blob?.size, kept.length * 300);
  });
});

describe('the connection after a refused body', () => {
  // One kept-alive connection for both requests, as browsers and the storage client use.
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const send = (method: string, pathname: string, body: Buffer, headers: Record<string, string> = {}) =>
    new Promise<number>((resolve, reject) => {
      const request = http.request(`${harness.base}${pathname}`, { method, agent, headers: { 'content-length': body.length, ...headers } }, (res) => {
        res.resume();
        res.on('end', () => resolve(res.statusCode ?? 0));
      });
      request.on('error', reject);
      request.end(body);
    });

  it('serves the next request', async () => {
    const cases: Array<[string, string, number]> = [
      ['a JSON body over its limit', '/api/auth/login', 413],
      ['a stored file over its limit', '/blob/?pathname=meetings%2Fx%2Faudio.wav', 403],
    ];
    for (const [label, pathname, status] of cases) {
      assert.equal(await send(pathname.startsWith('/blob') ? 'PUT' : 'POST', pathname, Buffer.alloc(2 * 1024 * 1024, 'x')), status, label);
      assert.equal(await send('POST', '/api/auth/login', Buffer.from('{}'), { 'content-type': 'application/json' }), 401, `after ${label}`);
    }
    agent.destroy();
  });
});

describe('passwords', () => {
  it('are not guessed by trying: ten wrong ones lock the address for a while, for existing and unknown addresses alike', async () => {
    const { email } = await newAccount();
    const login = (address: string, password: string) => call('POST', '/api/auth/login', { email: address, password });
    for (const address of [email, `nobody-${email}`]) {
      const statuses = [];
      for (let i = 0; i < 11; i += 1) statuses.push((await login(address, `wrong ${i}`)).status);
      assert.deepEqual(statuses, [...Array(10).fill(401), 429], address);
    }
    const locked = await login(email, 'long enough');
    assert.equal(locked.status, 429, 'the right password waits too');
    assert.match(((await locked.json()) as { error: string }).error, /^Too many wrong passwords for this address\. Wait 15 minutes/);
    // A reset by e-mailed code opens it again.
    await call('POST', '/api/auth/otp', { email });
    const reset = await call('POST', '/api/auth/reset-password', { email, code: await codeFor(email, 'reset'), password: 'a new password' });
    assert.equal(reset.status, 200);
    assert.equal((await login(email, 'a new password')).status, 200);
  });
});

describe('sessions', () => {
  it('end after the idle time, and each use moves it on', async () => {
    const { token } = await newAccount();
    const db = harness.service.app.db;
    const hash = crypto.createHash('sha256').update(token).digest('hex');
    const unusedFor = (ms: number) => db.prepare('UPDATE sessions SET last_used_at = ? WHERE token_hash = ?').run(Date.now() - ms, hash);
    const status = async () => (await call('GET', '/api/me', undefined, bearer(token))).status;
    const DAY = 24 * 60 * 60 * 1000;
    unusedFor(29 * DAY);
    assert.equal(await status(), 200);
    const used = db.prepare('SELECT last_used_at FROM sessions WHERE token_hash = ?').get(hash) as { last_used_at: number };
    assert.ok(Date.now() - used.last_used_at < 60_000, 'the use was noted');
    unusedFor(31 * DAY);
    assert.equal(await status(), 401);
    assert.equal(db.prepare('SELECT 1 FROM sessions WHERE token_hash = ?').get(hash), undefined, 'the ended session is gone');
  });
});

describe('meeting lists', () => {
  it('refuse an offset or limit beyond the whole numbers the database holds', async () => {
    const { token } = await newAccount();
    for (const query of ['offset=99999999999999999999', 'limit=1e3', 'offset=9007199254740993']) {
      const reply = await call('GET', `/api/meetings?${query}`, undefined, bearer(token));
      assert.equal(reply.status, 400, query);
    }
  });
});

describe('addresses', () => {
  for (const pathname of ['/api/meetings/%E0%A4%A', '/api/meetings/%zz', '/api/meetings/%/audio']) {
    it(`a malformed %-encoding (${pathname}) is a 400`, async () => {
      const { token } = await newAccount();
      const response = await call('GET', pathname, undefined, bearer(token));
      assert.equal(response.status, 400);
      assert.deepEqual(await response.json(), { error: 'The address is not valid.' });
    });
  }
});

describe('e-mailed codes', () => {
  it('are limited per address: five mailed an hour', async () => {
    const email = `many-${crypto.randomBytes(3).toString('hex')}@example.com`;
    await call('POST', '/api/auth/signup', { email, password: 'long enough' });
    const statuses = [];
    for (let i = 0; i < 6; i += 1) statuses.push((await call('POST', '/api/auth/otp', { email })).status);
    assert.deepEqual(statuses, [200, 200, 200, 200, 200, 429]);
    assert.equal((await call('POST', '/api/auth/otp', { email: `nobody-${email}` })).status, 200);
  });

  it('a fresh code does not reset the wrong guesses of the address', async () => {
    const email = `guess-${crypto.randomBytes(3).toString('hex')}@example.com`;
    const guessFive = async () => {
      const code = await codeFor(email);
      const wrong = code === '000000' ? '111111' : '000000';
      for (let i = 0; i < 5; i += 1) await call('POST', '/api/auth/verify', { email, code: wrong });
    };
    await call('POST', '/api/auth/signup', { email, password: 'long enough' });
    await guessFive();
    await call('POST', '/api/auth/signup', { email, password: 'long enough' });
    await guessFive();
    await call('POST', '/api/auth/signup', { email, password: 'long enough' });
    const right = await call('POST', '/api/auth/verify', { email, code: await codeFor(email) });
    assert.equal(right.status, 429);
  });
});

describe('the local consent page', () => {
  const challenge = crypto.createHash('sha256').update('verifier').digest('hex');
  const consent = async (fields: Record<string, string>) => {
    await fetch(`${harness.base}/api/auth/oauth/google/consent`, { method: 'POST', body: new URLSearchParams({ dcc: challenge, decision: 'allow', ...fields }) });
    return harness.service.app.lastDeepLink ?? '';
  };

  it('never signs in on the e-mail alone', async () => {
    const passwordless = `old-provider-${crypto.randomBytes(3).toString('hex')}@example.com`;
    harness.service.app.accounts.create(passwordless, null, true);
    const fresh = `fresh-${crypto.randomBytes(3).toString('hex')}@example.com`;
    const cases: Array<[string, Record<string, string>, RegExp]> = [
      ['an account without a password', { email: passwordless, password: 'anything at all' }, /error=signin_failed$/],
      ['a new address without a password', { email: fresh }, /error=signin_failed$/],
      ['a new address with a short password', { email: fresh, password: 'short' }, /error=signin_failed$/],
      ['a new address with a password', { email: fresh, password: 'chosen password' }, /\?code=/],
      ['that address again with another password', { email: fresh, password: 'another password' }, /error=signin_failed$/],
      ['that address with its password', { email: fresh, password: 'chosen password' }, /\?code=/],
    ];
    for (const [label, fields, expected] of cases) assert.match(await consent(fields), expected, label);
  });

  it('returns a browser sign-in to the interface page it came from', async () => {
    const interfacePage = 'http://127.0.0.1:4173/';
    const start = await fetch(`${harness.base}/api/auth/oauth/google/start?client=desktop&dcc=${challenge}&return=${encodeURIComponent(interfacePage)}`);
    assert.match(await start.text(), /name="return" value="http:\/\/127\.0\.0\.1:4173\/"/);
    await harness.service.app.accounts.create('browser@example.com', await hashPassword('browser password'), true);
    assert.match(await consent({ email: 'browser@example.com', password: 'browser password', return: interfacePage }), /^http:\/\/127\.0\.0\.1:4173\/\?code=/);
    assert.equal(await consent({ decision: 'deny', return: interfacePage }), 'http://127.0.0.1:4173/?authError=denied');
    for (const foreign of ['https://evil.example/', 'lumra-app://app/', 'javascript:alert(1)']) {
      const refused = await fetch(`${harness.base}/api/auth/oauth/google/start?dcc=${challenge}&return=${encodeURIComponent(foreign)}`);
      assert.equal(refused.status, 400, foreign);
    }
  });
});
