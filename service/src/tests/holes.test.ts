import assert from 'node:assert/strict';
import crypto from 'node:crypto';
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
