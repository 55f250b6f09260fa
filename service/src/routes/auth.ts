import { EMAIL_PATTERN, MIN_PASSWORD_LENGTH, checkPassword, normaliseEmail } from '../accounts.js';
import type { App } from '../app.js';
import { HttpError, Router, bearerToken, readJson, sendJson, text } from '../http.js';
import { hashPassword, sixDigitCode } from '../secrets.js';
import { PASSWORD_WINDOW_MS } from '../stores/accountStore.js';

const TOO_MANY_PASSWORDS = `Too many wrong passwords for this address. Wait ${PASSWORD_WINDOW_MS / 60_000} minutes, or reset your password with an emailed code.`;

function requireEmail(raw: string): string {
  const email = normaliseEmail(raw);
  if (!EMAIL_PATTERN.test(email)) throw new HttpError(400, 'Enter a valid email address.');
  return email;
}

function requirePassword(password: string): void {
  if (password.length < MIN_PASSWORD_LENGTH) {
    throw new HttpError(400, `Password must be at least ${MIN_PASSWORD_LENGTH} characters.`);
  }
}

function requireCode(app: App, email: string, purpose: 'verify' | 'reset', code: string): void {
  const result = app.accounts.checkCode(email, purpose, code.trim());
  if (result === 'locked') throw new HttpError(429, 'Too many attempts. Request a new code.');
  if (result === 'wrong') throw new HttpError(400, 'That code is incorrect or has expired.');
}

function sendCode(app: App, email: string, purpose: 'verify' | 'reset'): void {
  if (!app.accounts.mayMailCode(email, purpose)) {
    throw new HttpError(429, 'Too many codes were sent to this address. Try again in an hour.');
  }
  const code = sixDigitCode();
  app.accounts.storeCode(email, purpose, code);
  app.mailer.sendCode(email, purpose, code);
}

export function addAuthRoutes(router: Router, app: App): void {
  router.add(
    'POST',
    '/api/auth/signup',
    async ({ req, res }) => {
      const body = await readJson(req);
      const email = requireEmail(text(body, 'email'));
      const password = text(body, 'password');
      requirePassword(password);
      const existing = app.accounts.byEmail(email);
      if (existing?.verified) {
        throw new HttpError(409, 'An account with this email already exists. Sign in instead.');
      }
      const hash = await hashPassword(password);
      if (existing) app.accounts.setPassword(existing.id, hash);
      else app.accounts.create(email, hash, false);
      sendCode(app, email, 'verify');
      sendJson(res, 200, { ok: true });
    },
    false,
  );

  router.add(
    'POST',
    '/api/auth/verify',
    async ({ req, res }) => {
      const body = await readJson(req);
      const email = requireEmail(text(body, 'email'));
      const user = app.accounts.byEmail(email);
      if (!user) throw new HttpError(400, 'That code is incorrect or has expired.');
      requireCode(app, email, 'verify', text(body, 'code'));
      app.accounts.markVerified(user.id);
      sendJson(res, 200, { token: app.accounts.openSession(user.id), user: { email } });
    },
    false,
  );

  router.add(
    'POST',
    '/api/auth/login',
    async ({ req, res }) => {
      const body = await readJson(req);
      const email = normaliseEmail(text(body, 'email'));
      const checked = await checkPassword(app, email, text(body, 'password'));
      if (checked === 'locked') throw new HttpError(429, TOO_MANY_PASSWORDS);
      if (checked === 'wrong') throw new HttpError(401, 'Incorrect email or password.');
      const { user } = checked;
      if (!user.verified) {
        sendCode(app, email, 'verify');
        throw new HttpError(403, 'Please verify your email first. Create your account again to get a new code.');
      }
      sendJson(res, 200, { token: app.accounts.openSession(user.id), user: { email } });
    },
    false,
  );

  router.add(
    'POST',
    '/api/auth/otp',
    async ({ req, res }) => {
      const body = await readJson(req);
      const email = requireEmail(text(body, 'email'));
      // The answer is the same whether or not the account exists, so addresses cannot be probed.
      if (app.accounts.byEmail(email)) sendCode(app, email, 'reset');
      else if (app.accounts.mayMailCode(email, 'reset')) app.log(`[mail] no account for ${email}; no reset code sent`);
      else throw new HttpError(429, 'Too many codes were sent to this address. Try again in an hour.');
      sendJson(res, 200, { ok: true });
    },
    false,
  );

  router.add(
    'POST',
    '/api/auth/reset-password',
    async ({ req, res }) => {
      const body = await readJson(req);
      const email = requireEmail(text(body, 'email'));
      const password = text(body, 'password');
      const user = app.accounts.byEmail(email);
      if (!user) throw new HttpError(400, 'That code is incorrect or has expired.');
      requirePassword(password);
      requireCode(app, email, 'reset', text(body, 'code'));
      app.accounts.setPassword(user.id, await hashPassword(password));
      app.accounts.clearPasswordFailures(email);
      app.accounts.markVerified(user.id);
      // A new password ends every other session.
      app.accounts.closeAllSessions(user.id);
      sendJson(res, 200, { token: app.accounts.openSession(user.id), user: { email } });
    },
    false,
  );

  router.add(
    'GET',
    '/api/auth/session',
    ({ req, res }) => {
      sendJson(res, 200, { authenticated: app.accounts.sessionUser(bearerToken(req)) !== null });
    },
    false,
  );

  router.add(
    'POST',
    '/api/auth/logout',
    ({ req, res }) => {
      const token = bearerToken(req);
      if (token) app.accounts.closeSession(token);
      sendJson(res, 200, { ok: true });
    },
    false,
  );
}
