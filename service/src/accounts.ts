import type { App } from './app.js';
import type { User } from './stores/accountStore.js';
import { hashPassword, verifyPassword } from './secrets.js';

// What an account is, apart from its rows: how addresses are compared, how long passwords are, the
// preferences it keeps, and how a consent page's form names one.

export const MIN_PASSWORD_LENGTH = 8;
export const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function normaliseEmail(email: string): string {
  return email.trim().toLowerCase();
}

export const PREFERENCE_KEYS = ['displayName', 'timezone', 'language', 'summaryTemplate', 'whatsappNumber', 'vocabulary'] as const;
const DEFAULT_PREFERENCES = {
  displayName: '',
  timezone: 'Asia/Kolkata',
  language: 'en',
  summaryTemplate: 'general',
  whatsappNumber: '',
  vocabulary: [] as string[],
};

function storedPreferences(raw: string): unknown {
  try {
    return JSON.parse(raw);
  } catch (err) {
    // A damaged row reads as the defaults.
    if (err instanceof SyntaxError) return {};
    throw err;
  }
}

export function preferencesOf(raw: string): Record<string, unknown> {
  const parsed = storedPreferences(raw);
  const prefs: Record<string, unknown> = { ...DEFAULT_PREFERENCES, ...(parsed && typeof parsed === 'object' ? parsed : {}) };
  // Early rows kept the vocabulary as one text.
  if (!Array.isArray(prefs.vocabulary)) prefs.vocabulary = typeof prefs.vocabulary === 'string' ? prefs.vocabulary.split(/[,\n]/).map((t) => t.trim()).filter(Boolean) : [];
  return prefs;
}

export type PasswordCheck = { user: User } | 'wrong' | 'locked';

/**
 * Signs in with a password. Wrong passwords are counted per address, whether or not it has an account
 * (so the count tells nothing about which exist); after too many the address is locked for a while
 * and nothing is checked, so a password cannot be found by trying.
 */
export async function checkPassword(app: App, email: string, password: string): Promise<PasswordCheck> {
  if (app.accounts.passwordLocked(email)) return 'locked';
  const user = app.accounts.byEmail(email);
  const matches = await verifyPassword(password, user?.password_hash ?? null);
  if (!user || !matches) {
    app.accounts.notePasswordFailure(email);
    return 'wrong';
  }
  app.accounts.clearPasswordFailures(email);
  return { user };
}

/**
 * The account a consent form names, checked like the provider's own sign-in would: never by the
 * address alone. A new address gets an account with the password typed there when `createIfNew`.
 */
export async function consentingUser(app: App, form: URLSearchParams, createIfNew: boolean): Promise<User | null> {
  const email = normaliseEmail(form.get('email') ?? '');
  const password = form.get('password') ?? '';
  if (!EMAIL_PATTERN.test(email)) return null;
  if (app.accounts.byEmail(email) || app.accounts.passwordLocked(email)) {
    const checked = await checkPassword(app, email, password);
    return typeof checked === 'string' ? null : checked.user;
  }
  if (!createIfNew || password.length < MIN_PASSWORD_LENGTH) return null;
  return app.accounts.create(email, await hashPassword(password), true);
}
