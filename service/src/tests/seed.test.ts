import assert from 'node:assert/strict';
import fs from 'node:fs';
import { describe, it } from 'node:test';
import { DEMO_EMAIL, DEMO_PASSWORD_FILE, demoPassword, seedDemoAccount } from '../seed.js';
import { caller, useService } from './support.js';

describe('the demo account', () => {
  const harness = useService();
  const { call } = caller(harness);
  const signIn = (password: string) => call('POST', '/api/auth/login', { email: DEMO_EMAIL, password });

  it('keeps one password from start to start, private to the user, and signs in with it', async () => {
    const first = demoPassword(harness.dataDir);
    const file = `${harness.dataDir}/${DEMO_PASSWORD_FILE}`;
    assert.equal(fs.statSync(file).mode & 0o777, 0o600);
    assert.equal(demoPassword(harness.dataDir), first);

    await seedDemoAccount(harness.service.app, first);
    await seedDemoAccount(harness.service.app, demoPassword(harness.dataDir));
    assert.equal((await signIn(first)).status, 200);
  });

  it('takes a given password for that start without forgetting the kept one', async () => {
    const kept = demoPassword(harness.dataDir);
    assert.equal(demoPassword(harness.dataDir, 'given for this run'), 'given for this run');
    await seedDemoAccount(harness.service.app, 'given for this run');
    assert.equal((await signIn('given for this run')).status, 200);
    assert.equal((await signIn(kept)).status, 401);
    assert.equal(demoPassword(harness.dataDir), kept);
  });
});
