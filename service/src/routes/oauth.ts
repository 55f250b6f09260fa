import { MIN_PASSWORD_LENGTH, consentingUser } from '../accounts.js';
import type { App } from '../app.js';
import { checkedReturnAddress } from '../config.js';
import { HttpError, Router, readForm, readJson, sendHtml, sendJson, text } from '../http.js';
import { accountForm, page, returnPage } from '../pages.js';

// The stand-in plays the identity provider itself: the start address shows a local consent page, and
// its answer ends in a `lumra:` link that carries a one-time code (or an error) back to the app — or,
// when the start address named an interface page to return to (a sign-in from a browser), on that
// page with `code` or `authError` in its query.
const PROVIDERS = { google: 'Google', apple: 'Apple' } as const;
type Provider = keyof typeof PROVIDERS;
const CHALLENGE_PATTERN = /^[0-9a-f]{64}$/;
const RETURN_LINK = 'lumra://auth/callback';

function isProvider(name: string): name is Provider {
  return Object.hasOwn(PROVIDERS, name);
}

export function addOAuthRoutes(router: Router, app: App): void {
  const finish = (returnTo: URL | null, result: { code: string } | { error: string }): string => {
    let link: string;
    if (returnTo) {
      const target = new URL(returnTo);
      if ('code' in result) target.searchParams.set('code', result.code);
      else target.searchParams.set('authError', result.error);
      link = target.toString();
    } else {
      link = 'code' in result ? `${RETURN_LINK}?code=${encodeURIComponent(result.code)}` : `${RETURN_LINK}?error=${encodeURIComponent(result.error)}`;
    }
    app.lastDeepLink = link;
    app.log(`[oauth] returning with ${'code' in result ? 'a sign-in code' : `error ${result.error}`}`);
    return returnPage(link);
  };

  router.add('GET', '/api/auth/oauth/providers', ({ res }) => sendJson(res, 200, app.config.providers), false);

  router.add(
    'GET',
    '/api/auth/oauth/:provider/start',
    ({ res, url, params }) => {
      const returnTo = checkedReturnAddress(app.config, url.searchParams.get('return'));
      const failure = (error: string) => sendHtml(res, 200, finish(returnTo, { error }));
      if (url.searchParams.has('return') && !returnTo) throw new HttpError(400, 'That return address is not one of the interface’s.');
      const provider = params.provider ?? '';
      if (!isProvider(provider)) return failure('unknown_provider');
      if (!app.config.providers[provider]) return failure('not_configured');
      const challenge = url.searchParams.get('dcc') ?? '';
      if (!CHALLENGE_PATTERN.test(challenge)) return failure('state_mismatch');
      const name = PROVIDERS[provider];
      sendHtml(
        res,
        200,
        page(
          `Continue with ${name}`,
          `<h1>Continue with ${name}</h1>
<p>Choose the account to sign in to Lumra with.</p>
<p class="note">Local stand-in: no ${name} account is contacted. Give the account’s password; a new address gets a new account with the password you type here.</p>
${accountForm({
            action: `/api/auth/oauth/${provider}/consent`,
            hidden: { dcc: challenge, return: returnTo?.toString() ?? null },
            emailLabel: 'Email',
            passwordLabel: 'Password',
            minPassword: MIN_PASSWORD_LENGTH,
            allowLabel: 'Continue',
          })}`,
        ),
      );
    },
    false,
  );

  router.add(
    'POST',
    '/api/auth/oauth/:provider/consent',
    async ({ req, res, params }) => {
      const form = await readForm(req);
      const returnTo = checkedReturnAddress(app.config, form.get('return'));
      const failure = (error: string) => sendHtml(res, 200, finish(returnTo, { error }));
      const provider = params.provider ?? '';
      if (!isProvider(provider) || !app.config.providers[provider]) return failure('not_configured');
      const challenge = form.get('dcc') ?? '';
      if (!CHALLENGE_PATTERN.test(challenge)) return failure('state_mismatch');
      if (form.get('decision') !== 'allow') return failure('denied');
      const user = await consentingUser(app, form, true);
      if (!user) return failure('signin_failed');
      if (!user.verified) app.accounts.markVerified(user.id);
      sendHtml(res, 200, finish(returnTo, { code: app.accounts.createExchangeCode(user.id, challenge) }));
    },
    false,
  );

  router.add(
    'POST',
    '/api/auth/oauth/desktop/exchange',
    async ({ req, res }) => {
      const body = await readJson(req);
      const userId = app.accounts.redeemExchangeCode(text(body, 'code'), text(body, 'verifier'));
      const user = userId ? app.accounts.byId(userId) : undefined;
      if (!user) throw new HttpError(400, 'Invalid or expired sign-in code.');
      sendJson(res, 200, { token: app.accounts.openSession(user.id), user: { email: user.email } });
    },
    false,
  );
}
