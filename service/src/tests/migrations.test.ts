import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, it } from 'node:test';
import Database from 'better-sqlite3';
import { configFromEnv } from '../config.js';
import { SCHEMA_V1, migrate, schemaVersion } from '../db.js';
import { MIGRATIONS_AFTER_V1 } from '../migrations.js';
import { startService } from '../server.js';
import { sha256Hex } from '../secrets.js';

/** A data folder as the stand-in left it before its schema had versions. */
function oldDataFolder(): string {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lumra-standin-old-'));
  const db = new Database(path.join(dir, 'standin.sqlite'));
  db.exec(SCHEMA_V1);
  db.prepare("INSERT INTO users (id, email, password_hash, verified, created_at) VALUES ('usr_old', 'old@example.com', NULL, 1, '2025-01-01T00:00:00.000Z')").run();
  db.prepare("INSERT INTO sessions (token_hash, user_id, created_at) VALUES (?, 'usr_old', '2025-01-01T00:00:00.000Z')").run(sha256Hex('lst_old'));
  const summary = { title: 'Old', summaryHtml: '<p>Quarterly <b>roadmap</b></p>', actionItems: [{ task: 'Ship it', owner: null, completed: false }] };
  db.prepare(
    `INSERT INTO meetings (id, user_id, title, source, platform, status, manual, created_at, summary)
     VALUES ('mtg_old', 'usr_old', 'Planning', 'desktop', 'desktop', 'ready', 0, '2025-01-02T00:00:00.000Z', ?)`,
  ).run(JSON.stringify(summary));
  db.close();
  return dir;
}

describe('schema versions', () => {
  it('an existing data folder is migrated, keeping its accounts, sessions and meetings', async () => {
    const dir = oldDataFolder();
    const service = await startService(configFromEnv({ LUMRA_STANDIN_PORT: '0', LUMRA_STANDIN_DATA: dir, LUMRA_STANDIN_QUIET: '1' }), () => {});
    try {
      assert.equal(service.app.db.pragma('user_version', { simple: true }), schemaVersion());
      const headers = { Authorization: 'Bearer lst_old' };
      const found = (await (await fetch(`${service.url}/api/meetings?q=roadmap`, { headers })).json()) as { meetings: Array<{ id: string }> };
      assert.deepEqual(found.meetings.map((m) => m.id), ['mtg_old']);
      const detail = (await (await fetch(`${service.url}/api/meetings/mtg_old`, { headers })).json()) as {
        summary: { actionItems: Array<{ id: string; task: string }>; summaryHtml: string };
      };
      assert.match(detail.summary.actionItems[0]!.id, /^ai_/);
      assert.equal(detail.summary.summaryHtml, '<p>Quarterly <b>roadmap</b></p>');
      // Ids given once stay: a second look shows the same id.
      const again = (await (await fetch(`${service.url}/api/meetings/mtg_old`, { headers })).json()) as typeof detail;
      assert.equal(again.summary.actionItems[0]!.id, detail.summary.actionItems[0]!.id);
    } finally {
      await service.close();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  it('share links made when tokens were kept in clear still open their meeting; their tokens are kept only as hashes', async () => {
    const dir = oldDataFolder();
    const db = new Database(path.join(dir, 'standin.sqlite'));
    for (const migration of MIGRATIONS_AFTER_V1.slice(0, 4)) migration(db);
    db.pragma('user_version = 5');
    db.prepare("INSERT INTO shares (token_hash, meeting_id, user_id, token, include_transcript, created_at) VALUES (?, 'mtg_old', 'usr_old', 'old-share-token', 1, '2025-01-03')").run(
      sha256Hex('old-share-token'),
    );
    db.close();
    const service = await startService(configFromEnv({ LUMRA_STANDIN_PORT: '0', LUMRA_STANDIN_DATA: dir, LUMRA_STANDIN_QUIET: '1' }), () => {});
    try {
      const headers = { Authorization: 'Bearer lst_old', 'Content-Type': 'application/json' };
      assert.equal((await fetch(`${service.url}/share/old-share-token`)).status, 200);
      const stored = JSON.stringify(service.app.db.prepare('SELECT * FROM shares').all());
      assert.ok(!stored.includes('old-share-token'), stored);
      // The service cannot show that link again; a new link replaces it.
      const shown = await (await fetch(`${service.url}/api/meetings/mtg_old/share`, { headers })).json();
      assert.deepEqual(shown, { url: null, includeTranscript: true });
      const made = (await (await fetch(`${service.url}/api/meetings/mtg_old/share`, { method: 'POST', headers, body: '{}' })).json()) as { url: string };
      assert.equal((await fetch(made.url)).status, 200);
      assert.equal((await fetch(`${service.url}/share/old-share-token`)).status, 404);
    } finally {
      await service.close();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  it('a folder from a newer stand-in is refused rather than damaged', () => {
    const db = new Database(':memory:');
    db.pragma(`user_version = ${schemaVersion() + 1}`);
    assert.throws(() => migrate(db), /written by a newer stand-in/);
    db.close();
  });
});
