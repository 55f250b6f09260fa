import type { Db } from '../db.js';
import { nowIso } from '../db.js';
import type { CodePurpose } from '../mailer.js';
import { randomId, randomToken, sha256Hex, safeEqualText } from '../secrets.js';

// Accounts, their sessions, e-mailed codes and the desktop sign-in's exchange codes.

export interface User {
  id: string;
  email: string;
  password_hash: string | null;
  verified: number;
  preferences: string;
  created_at: string;
}

const CODE_LIFETIME_MS = 15 * 60 * 1000;
const CODE_MAX_ATTEMPTS = 5;
/** Per address and purpose, whatever the code: codes mailed and wrong guesses within the window. */
const CODE_WINDOW_MS = 60 * 60 * 1000;
const CODES_PER_WINDOW = 5;
const WRONG_GUESSES_PER_WINDOW = 10;
const EXCHANGE_LIFETIME_MS = 5 * 60 * 1000;
const SESSION_TOKEN_PREFIX = 'lst_';
/** A session's last use is written again only after this long, so that most requests only read. */
const SESSION_TOUCH_MS = 60 * 1000;
/** Wrong passwords per address within the window before sign-in with a password stops for a while. */
export const PASSWORD_GUESSES = 10;
export const PASSWORD_WINDOW_MS = 15 * 60 * 1000;

export type CodeCheck = 'ok' | 'wrong' | 'locked';

export class AccountStore {
  /** `sessionIdleMs`: how long a session may go unused before it ends. */
  constructor(
    private readonly db: Db,
    private readonly sessionIdleMs: number,
  ) {}

  byEmail(email: string): User | undefined {
    return this.db.prepare('SELECT * FROM users WHERE email = ?').get(email) as User | undefined;
  }

  byId(id: string): User | undefined {
    return this.db.prepare('SELECT * FROM users WHERE id = ?').get(id) as User | undefined;
  }

  create(email: string, passwordHash: string | null, verified: boolean): User {
    const id = randomId('usr');
    this.db
      .prepare('INSERT INTO users (id, email, password_hash, verified, created_at) VALUES (?, ?, ?, ?, ?)')
      .run(id, email, passwordHash, verified ? 1 : 0, nowIso());
    return this.byId(id)!;
  }

  setPassword(userId: string, passwordHash: string): void {
    this.db.prepare('UPDATE users SET password_hash = ? WHERE id = ?').run(passwordHash, userId);
  }

  markVerified(userId: string): void {
    this.db.prepare('UPDATE users SET verified = 1 WHERE id = ?').run(userId);
  }

  /** Removes the account and every row of it; the caller removes its files. */
  delete(user: User): void {
    this.db.prepare('DELETE FROM users WHERE id = ?').run(user.id);
    this.db.prepare('DELETE FROM email_codes WHERE email = ?').run(user.email);
  }

  setPreferences(userId: string, preferences: Record<string, unknown>): void {
    this.db.prepare('UPDATE users SET preferences = ? WHERE id = ?').run(JSON.stringify(preferences), userId);
  }

  /** Issues a session token; only its hash is kept. */
  openSession(userId: string): string {
    const token = randomToken(SESSION_TOKEN_PREFIX);
    this.db
      .prepare('INSERT INTO sessions (token_hash, user_id, created_at, last_used_at) VALUES (?, ?, ?, ?)')
      .run(sha256Hex(token), userId, nowIso(), Date.now());
    return token;
  }

  /** The session's user; a session unused for longer than the idle time has ended (and is removed). */
  sessionUser(token: string | null): string | null {
    if (!token) return null;
    const hash = sha256Hex(token);
    const row = this.db.prepare('SELECT user_id, last_used_at FROM sessions WHERE token_hash = ?').get(hash) as
      | { user_id: string; last_used_at: number }
      | undefined;
    if (!row) return null;
    const now = Date.now();
    if (now - row.last_used_at > this.sessionIdleMs) {
      this.closeSession(token);
      return null;
    }
    if (now - row.last_used_at > SESSION_TOUCH_MS) this.db.prepare('UPDATE sessions SET last_used_at = ? WHERE token_hash = ?').run(now, hash);
    return row.user_id;
  }

  /** Whether sign-in with a password is stopped for the address, after too many wrong ones. */
  passwordLocked(email: string): boolean {
    const since = Date.now() - PASSWORD_WINDOW_MS;
    this.db.prepare('DELETE FROM password_failures WHERE at < ?').run(since);
    const row = this.db.prepare('SELECT COUNT(*) AS n FROM password_failures WHERE email = ?').get(email) as { n: number };
    return row.n >= PASSWORD_GUESSES;
  }

  notePasswordFailure(email: string): void {
    this.db.prepare('INSERT INTO password_failures (email, at) VALUES (?, ?)').run(email, Date.now());
  }

  /** A right password, or a new one, starts the count afresh. */
  clearPasswordFailures(email: string): void {
    this.db.prepare('DELETE FROM password_failures WHERE email = ?').run(email);
  }

  /** Ends a session and the upload tokens it was given. */
  closeSession(token: string): void {
    const hash = sha256Hex(token);
    this.db.prepare('DELETE FROM sessions WHERE token_hash = ?').run(hash);
    this.db.prepare('DELETE FROM upload_tokens WHERE session_hash = ?').run(hash);
  }

  closeAllSessions(userId: string): void {
    this.db.prepare('DELETE FROM sessions WHERE user_id = ?').run(userId);
    this.db.prepare('DELETE FROM upload_tokens WHERE user_id = ?').run(userId);
  }

  /** Stores a new code for the address (replacing an older one); the caller sends it. */
  storeCode(email: string, purpose: CodePurpose, code: string): void {
    this.db
      .prepare(
        `INSERT INTO email_codes (email, purpose, code_hash, expires_at, attempts) VALUES (?, ?, ?, ?, 0)
         ON CONFLICT (email, purpose) DO UPDATE SET code_hash = excluded.code_hash,
           expires_at = excluded.expires_at, attempts = 0`,
      )
      .run(email, purpose, sha256Hex(`${email}:${code}`), Date.now() + CODE_LIFETIME_MS);
  }

  private codeEvents(email: string, purpose: CodePurpose, kind: 'mailed' | 'wrong'): number {
    this.db.prepare('DELETE FROM code_requests WHERE at < ?').run(Date.now() - CODE_WINDOW_MS);
    const row = this.db
      .prepare('SELECT COUNT(*) AS n FROM code_requests WHERE email = ? AND purpose = ? AND kind = ?')
      .get(email, purpose, kind) as { n: number };
    return row.n;
  }

  private noteCodeEvent(email: string, purpose: CodePurpose, kind: 'mailed' | 'wrong'): void {
    this.db.prepare('INSERT INTO code_requests (email, purpose, kind, at) VALUES (?, ?, ?, ?)').run(email, purpose, kind, Date.now());
  }

  /** Whether another code may go to the address now; counts it when so. */
  mayMailCode(email: string, purpose: CodePurpose): boolean {
    if (this.codeEvents(email, purpose, 'mailed') >= CODES_PER_WINDOW) return false;
    this.noteCodeEvent(email, purpose, 'mailed');
    return true;
  }

  /**
   * Checks a code; a correct one is used up, a wrong one counts towards the limit of its code and
   * towards the address's limit, which a fresh code does not reset.
   */
  checkCode(email: string, purpose: CodePurpose, code: string): CodeCheck {
    if (this.codeEvents(email, purpose, 'wrong') >= WRONG_GUESSES_PER_WINDOW) return 'locked';
    const row = this.db
      .prepare('SELECT code_hash, expires_at, attempts FROM email_codes WHERE email = ? AND purpose = ?')
      .get(email, purpose) as { code_hash: string; expires_at: number; attempts: number } | undefined;
    if (!row || row.expires_at < Date.now()) return 'wrong';
    if (row.attempts >= CODE_MAX_ATTEMPTS) return 'locked';
    if (!safeEqualText(row.code_hash, sha256Hex(`${email}:${code}`))) {
      this.noteCodeEvent(email, purpose, 'wrong');
      this.db.prepare('UPDATE email_codes SET attempts = attempts + 1 WHERE email = ? AND purpose = ?').run(email, purpose);
      return 'wrong';
    }
    this.db.prepare('DELETE FROM email_codes WHERE email = ? AND purpose = ?').run(email, purpose);
    return 'ok';
  }

  /** A one-time code that the desktop app exchanges, with the verifier behind `challenge`, for a session. */
  createExchangeCode(userId: string, challenge: string): string {
    const code = randomToken();
    this.db
      .prepare('INSERT INTO exchange_codes (code_hash, user_id, challenge, expires_at) VALUES (?, ?, ?, ?)')
      .run(sha256Hex(code), userId, challenge, Date.now() + EXCHANGE_LIFETIME_MS);
    return code;
  }

  redeemExchangeCode(code: string, verifier: string): string | null {
    const hash = sha256Hex(code);
    const row = this.db.prepare('SELECT * FROM exchange_codes WHERE code_hash = ?').get(hash) as
      | { user_id: string; challenge: string; expires_at: number }
      | undefined;
    // Used up whatever the outcome, so a code cannot be guessed against repeatedly.
    this.db.prepare('DELETE FROM exchange_codes WHERE code_hash = ?').run(hash);
    if (!row || row.expires_at < Date.now()) return null;
    if (!safeEqualText(row.challenge, sha256Hex(verifier))) return null;
    return row.user_id;
  }
}
