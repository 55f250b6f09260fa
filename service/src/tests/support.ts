import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { configFromEnv } from '../config.js';
import { startService, type RunningService } from '../server.js';

// One stand-in per test file, on an ephemeral port with its own data folder and the test hooks on.

export interface Harness {
  service: RunningService;
  base: string;
  dataDir: string;
  logLines: string[];
}

export function useService(env: Record<string, string> = {}): Harness {
  const harness = { base: '', logLines: [] as string[] } as Harness;
  harness.dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'lumra-standin-test-'));
  before(async () => {
    const config = configFromEnv({
      LUMRA_STANDIN_PORT: '0',
      LUMRA_STANDIN_DATA: harness.dataDir,
      LUMRA_STANDIN_TEST_HOOKS: '1',
      LUMRA_STANDIN_QUIET: '1',
      ...env,
    });
    harness.service = await startService(config, (line) => harness.logLines.push(line));
    harness.base = harness.service.url;
  });
  after(async () => {
    await harness.service.close();
    fs.rmSync(harness.dataDir, { recursive: true, force: true });
  });
  return harness;
}

export const bearer = (token: string) => ({ Authorization: `Bearer ${token}` });

export function caller(harness: Harness) {
  const call = (method: string, pathname: string, body?: unknown, headers: Record<string, string> = {}) =>
    fetch(`${harness.base}${pathname}`, {
      method,
      headers: { ...(body === undefined ? {} : { 'Content-Type': 'application/json' }), ...headers },
      body: body === undefined ? undefined : JSON.stringify(body),
    });

  const codeFor = async (email: string, purpose = 'verify'): Promise<string> => {
    const response = await call('GET', `/__test/mail?email=${encodeURIComponent(email)}&purpose=${purpose}`);
    return ((await response.json()) as { code: string }).code;
  };

  const newAccount = async (): Promise<{ email: string; token: string }> => {
    const email = `t-${crypto.randomBytes(4).toString('hex')}@example.com`;
    assert.equal((await call('POST', '/api/auth/signup', { email, password: 'long enough' })).status, 200);
    const reply = await call('POST', '/api/auth/verify', { email, code: await codeFor(email) });
    return { email, token: ((await reply.json()) as { token: string }).token };
  };

  /** A signed-in user's JSON calls: status and parsed body. */
  const as = (token: string) => async <T = Record<string, unknown>>(method: string, pathname: string, body?: unknown) => {
    const response = await call(method, pathname, body, bearer(token));
    const text = await response.text();
    return { status: response.status, body: (text ? JSON.parse(text) : {}) as T };
  };

  const plant = async (email: string, fixture: Record<string, unknown>) => {
    const response = await call('POST', '/__test/meetings', { email, ...fixture });
    assert.equal(response.status, 200, await response.clone().text());
    return (await response.json()) as { meeting: { id: string }; meetings: Array<{ id: string; title: string }> };
  };

  return { call, codeFor, newAccount, as, plant };
}
