import fs from 'node:fs';
import type { DeviceList } from '@lumra/contracts';
import { PREFERENCE_KEYS, normaliseEmail, preferencesOf } from '../accounts.js';
import type { App } from '../app.js';
import type { BlobStore } from '../blobStore.js';
import { HttpError, Router, readJson, sendJson, text } from '../http.js';
import { uploadFolder } from '../meetings.js';

const MAX_DEVICE_FIELD = 120;
const MAX_DISPLAY_NAME = 80;
const LANGUAGES = ['en', 'hi', 'hinglish'];
// Every summary template but "custom", which is a one-off prompt and cannot be a default.
const DEFAULT_TEMPLATES = ['general', 'sales', 'one-on-one', 'standup', 'interview', 'client'];
const MAX_TERMS = 100;
const MAX_TERM = 60;
const MAX_PHONE_DIGITS = 15;

function isTimeZone(zone: string): boolean {
  try {
    new Intl.DateTimeFormat('en', { timeZone: zone });
    return zone.length > 0;
  } catch {
    return false;
  }
}

function vocabulary(value: unknown): string[] {
  if (!Array.isArray(value)) throw new HttpError(400, 'vocabulary must be a list of terms.');
  if (value.length > MAX_TERMS) throw new HttpError(400, `Keep at most ${MAX_TERMS} vocabulary terms.`);
  const seen = new Set<string>();
  return value.map((term) => {
    if (typeof term !== 'string' || !term.trim() || term.trim().length > MAX_TERM) {
      throw new HttpError(400, `Each vocabulary term is 1 to ${MAX_TERM} characters.`);
    }
    const key = term.trim().toLowerCase();
    if (seen.has(key)) throw new HttpError(400, `“${term.trim()}” is in the vocabulary twice.`);
    seen.add(key);
    return term.trim();
  });
}

/** Checks one preference and returns the value to store. */
function checkedPreference(key: (typeof PREFERENCE_KEYS)[number], value: unknown): unknown {
  if (key === 'vocabulary') return vocabulary(value);
  if (typeof value !== 'string') throw new HttpError(400, `${key} must be text.`);
  const trimmed = value.trim();
  switch (key) {
    case 'displayName':
      if (trimmed.length > MAX_DISPLAY_NAME) throw new HttpError(400, `The display name is at most ${MAX_DISPLAY_NAME} characters.`);
      return trimmed;
    case 'timezone':
      if (!isTimeZone(trimmed)) throw new HttpError(400, `“${trimmed.slice(0, 60)}” is not a time zone.`);
      return trimmed;
    case 'language':
      if (!LANGUAGES.includes(trimmed)) throw new HttpError(400, `The language is one of ${LANGUAGES.join(', ')}.`);
      return trimmed;
    case 'summaryTemplate':
      if (!DEFAULT_TEMPLATES.includes(trimmed)) throw new HttpError(400, 'Choose one of the summary templates (not a custom prompt).');
      return trimmed;
    case 'whatsappNumber': {
      // Spaces, dashes, brackets and a leading plus are how people write numbers; digits are stored.
      if (!/^\+?[\d\s().-]*$/.test(trimmed)) throw new HttpError(400, 'The WhatsApp number is the country code and number, in digits.');
      const digits = trimmed.replace(/\D/g, '');
      if (digits.length > MAX_PHONE_DIGITS) throw new HttpError(400, `The WhatsApp number has at most ${MAX_PHONE_DIGITS} digits.`);
      return digits;
    }
  }
}

export function addAccountRoutes(router: Router, app: App, blobs: BlobStore): void {
  router.add('GET', '/api/me', ({ res, userId }) => {
    const user = app.accounts.byId(userId);
    if (!user) throw new HttpError(404, 'Account not found.');
    sendJson(res, 200, { id: user.id, email: user.email, createdAt: user.created_at, preferences: preferencesOf(user.preferences) });
  });

  // Every preference sent is checked, and nothing is stored unless all of them pass.
  router.add('PATCH', '/api/me', async ({ req, res, userId }) => {
    const user = app.accounts.byId(userId);
    if (!user) throw new HttpError(404, 'Account not found.');
    const body = await readJson(req);
    const prefs = preferencesOf(user.preferences);
    for (const key of PREFERENCE_KEYS) {
      if (body[key] !== undefined) prefs[key] = checkedPreference(key, body[key]);
    }
    app.accounts.setPreferences(userId, prefs);
    sendJson(res, 200, { ok: true, preferences: prefs });
  });

  // Deletes the account with everything in it, recordings included, once its address is typed.
  router.add('DELETE', '/api/me', async ({ req, res, userId }) => {
    const user = app.accounts.byId(userId);
    if (!user) throw new HttpError(404, 'Account not found.');
    const body = await readJson(req);
    if (normaliseEmail(text(body, 'confirm')) !== user.email) throw new HttpError(400, 'Type your account’s email address to confirm.');
    const uploads = app.blobRecords.uploadDirs(userId);
    app.accounts.delete(user);
    blobs.deleteUserFiles(userId);
    for (const dir of uploads) fs.rmSync(dir, { recursive: true, force: true });
    fs.rmSync(uploadFolder(app, userId), { recursive: true, force: true });
    app.log(`[account] ${user.email} deleted their account and its data`);
    sendJson(res, 200, { ok: true });
  });

  router.add('POST', '/api/devices', async ({ req, res, userId }) => {
    const body = await readJson(req);
    const platform = text(body, 'platform').slice(0, MAX_DEVICE_FIELD);
    const name = text(body, 'name').slice(0, MAX_DEVICE_FIELD);
    if (!platform || !name) throw new HttpError(400, 'A device needs a platform and a name.');
    app.devices.register(userId, platform, name);
    sendJson(res, 200, { ok: true });
  });

  router.add('GET', '/api/devices', ({ res, userId }) => {
    sendJson(res, 200, { devices: app.devices.list(userId) } satisfies DeviceList);
  });

  router.add('DELETE', '/api/devices/:id', ({ res, userId, params }) => {
    if (!app.devices.remove(userId, params.id!)) throw new HttpError(404, 'That device is not signed in to this account.');
    sendJson(res, 200, { ok: true });
  });
}
