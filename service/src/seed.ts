import crypto from 'node:crypto';
import type { App } from './app.js';
import { hashPassword } from './secrets.js';
import { addNotification } from './routes/inbox.js';

export const DEMO_EMAIL = 'demo@lumra.local';

/**
 * Makes sure the demo account exists and gives it a fresh password (the given one, else a random
 * one), which the caller prints. Only a hash is stored, so a password cannot be shown again later.
 */
export async function seedDemoAccount(app: App, password?: string): Promise<{ email: string; password: string }> {
  const chosen = password || crypto.randomBytes(9).toString('base64url');
  const hash = await hashPassword(chosen);
  let user = app.accounts.byEmail(DEMO_EMAIL);
  if (user) {
    app.accounts.setPassword(user.id, hash);
    app.accounts.markVerified(user.id);
  } else {
    user = app.accounts.create(DEMO_EMAIL, hash, true);
    app.accounts.setPreferences(user.id, { displayName: 'Demo User' });
    addNotification(app, user.id, {
      type: 'welcome',
      title: 'Welcome to Lumra',
      body: 'Record a meeting from the dock at the bottom of the window; it shows up in your vault when it is ready.',
    });
  }
  return { email: DEMO_EMAIL, password: chosen };
}
