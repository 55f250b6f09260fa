import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import type { App } from './app.js';
import { hashPassword } from './secrets.js';

export const DEMO_EMAIL = 'demo@lumra.local';

/** The file in the data folder that keeps the demo account's password from one start to the next. */
export const DEMO_PASSWORD_FILE = 'demo-password';

/**
 * The demo account's password: the given one when there is one, else the one kept in the data folder, else a new
 * random one, which is then kept there (readable by this user only) so that every later start signs in the same.
 * It is a password for a local stand-in account, shown on the terminal at every start; nothing else is kept in
 * clear.
 */
export function demoPassword(dataDir: string, given?: string): string {
  if (given) return given;
  const file = path.join(dataDir, DEMO_PASSWORD_FILE);
  try {
    const kept = fs.readFileSync(file, 'utf8').trim();
    if (kept) return kept;
  } catch (err) {
    if ((err as NodeJS.ErrnoException).code !== 'ENOENT') throw err;
  }
  const chosen = crypto.randomBytes(9).toString('base64url');
  fs.writeFileSync(file, `${chosen}\n`, { mode: 0o600 });
  return chosen;
}

/**
 * Makes sure the demo account exists, is verified and signs in with `password` (which the caller prints). Only a
 * hash is stored in the database.
 */
export async function seedDemoAccount(app: App, password: string): Promise<{ email: string; password: string }> {
  const hash = await hashPassword(password);
  let user = app.accounts.byEmail(DEMO_EMAIL);
  if (user) {
    app.accounts.setPassword(user.id, hash);
    app.accounts.markVerified(user.id);
  } else {
    user = app.accounts.create(DEMO_EMAIL, hash, true);
    app.accounts.setPreferences(user.id, { displayName: 'Demo User' });
    app.notifications.add(user.id, {
      type: 'welcome',
      title: 'Welcome to Lumra',
      body: 'Record a meeting from the dock at the bottom of the window; it shows up in your vault when it is ready.',
    });
  }
  return { email: DEMO_EMAIL, password };
}
