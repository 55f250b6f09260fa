import { PREFERENCE_KEYS, preferencesOf } from '../accounts.js';
import type { App } from '../app.js';
import { nowIso } from '../db.js';
import { HttpError, Router, readJson, sendJson, text } from '../http.js';
import { randomId } from '../secrets.js';

const MAX_DEVICE_FIELD = 120;

export function addAccountRoutes(router: Router, app: App): void {
  router.add('GET', '/api/me', ({ res, userId }) => {
    const user = app.accounts.byId(userId);
    if (!user) throw new HttpError(404, 'Account not found.');
    sendJson(res, 200, { id: user.id, email: user.email, createdAt: user.created_at, preferences: preferencesOf(user.preferences) });
  });

  router.add('PATCH', '/api/me', async ({ req, res, userId }) => {
    const user = app.accounts.byId(userId);
    if (!user) throw new HttpError(404, 'Account not found.');
    const body = await readJson(req);
    const prefs = preferencesOf(user.preferences);
    for (const key of PREFERENCE_KEYS) {
      if (typeof body[key] === 'string') prefs[key] = body[key];
    }
    app.accounts.setPreferences(userId, prefs);
    sendJson(res, 200, { ok: true, preferences: prefs });
  });

  router.add('POST', '/api/devices', async ({ req, res, userId }) => {
    const body = await readJson(req);
    const platform = text(body, 'platform').slice(0, MAX_DEVICE_FIELD);
    const name = text(body, 'name').slice(0, MAX_DEVICE_FIELD);
    if (!platform || !name) throw new HttpError(400, 'A device needs a platform and a name.');
    app.db
      .prepare(
        `INSERT INTO devices (id, user_id, platform, name, last_seen_at) VALUES (?, ?, ?, ?, ?)
         ON CONFLICT (user_id, platform, name) DO UPDATE SET last_seen_at = excluded.last_seen_at`,
      )
      .run(randomId('dev'), userId, platform, name, nowIso());
    sendJson(res, 200, { ok: true });
  });

  router.add('GET', '/api/devices', ({ res, userId }) => {
    const devices = app.db
      .prepare('SELECT id, platform, name, last_seen_at AS lastSeenAt FROM devices WHERE user_id = ? ORDER BY last_seen_at DESC')
      .all(userId);
    sendJson(res, 200, { devices });
  });

  router.add('DELETE', '/api/devices/:id', ({ res, userId, params }) => {
    app.db.prepare('DELETE FROM devices WHERE id = ? AND user_id = ?').run(params.id, userId);
    sendJson(res, 200, { ok: true });
  });
}
