import { EMAIL_PATTERN, normaliseEmail } from '../accounts.js';
import type { App } from '../app.js';
import { HttpError, Router, readForm, readJson, sendHtml, sendJson, text } from '../http.js';
import { verifyPassword } from '../secrets.js';

// The stand-in plays the identity provider itself: the start address shows a local consent page, and
// its answer ends in a `lumra:` link that carries a one-time code (or an error) back to the app.
const PROVIDERS = { google: 'Google', apple: 'Apple' } as const;
type Provider = keyof typeof PROVIDERS;
const CHALLENGE_PATTERN = /^[0-9a-f]{64}$/;
const RETURN_LINK = 'lumra://auth/callback';

function escapeHtml(value: string): string {
  return value.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function page(title: string, inner: string, head = ''): string {
  return `<!doctype html><html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">${head}
<title>${escapeHtml(title)}</title>
<style>
body{margin:0;min-height:100vh;display:grid;place-items:center;background:#f5f3ee;color:#1d2420;
font:15px/1.5 system-ui,-apple-system,"Segoe UI",sans-serif}
main{width:min(420px,calc(100vw - 32px));background:#fff;border:1px solid #e4e0d6;border-radius:16px;
padding:28px;box-shadow:0 12px 40px rgba(29,36,32,.08)}
h1{font-size:20px;margin:0 0 6px}p{margin:0 0 16px;color:#56605a}
.note{font-size:13px;background:#fbf6e6;border:1px solid #efe2b3;border-radius:10px;padding:10px 12px}
label{display:block;font-weight:600;margin-bottom:6px}
input{box-sizing:border-box;width:100%;padding:10px 12px;border:1px solid #cfd6d1;border-radius:10px;font:inherit}
.row{display:flex;gap:10px;margin-top:18px}button,a.button{flex:1;padding:10px 14px;border-radius:10px;font:inherit;
font-weight:600;cursor:pointer;text-align:center;text-decoration:none}
.primary{background:#1f4d3a;color:#fff;border:1px solid #1f4d3a}.secondary{background:#fff;color:#1d2420;border:1px solid #cfd6d1}
</style></head><body><main>${inner}</main></body></html>`;
}

function returnPage(link: string): string {
  const safe = escapeHtml(link);
  return page(
    'Returning to Lumra',
    `<h1>Returning you to Lumra…</h1><p>If the app does not open by itself, use the button below.</p>
<div class="row"><a class="button primary" href="${safe}">Open Lumra</a></div>`,
    `<meta http-equiv="refresh" content="0;url=${safe}">`,
  );
}

function isProvider(name: string): name is Provider {
  return Object.hasOwn(PROVIDERS, name);
}

export function addOAuthRoutes(router: Router, app: App): void {
  const finish = (link: string): string => {
    app.lastDeepLink = link;
    app.log(`[oauth] returning to the app with ${link.includes('error=') ? link : `${RETURN_LINK}?code=…`}`);
    return returnPage(link);
  };
  const failure = (code: string): string => finish(`${RETURN_LINK}?error=${encodeURIComponent(code)}`);

  router.add('GET', '/api/auth/oauth/providers', ({ res }) => sendJson(res, 200, app.config.providers), false);

  router.add(
    'GET',
    '/api/auth/oauth/:provider/start',
    ({ res, url, params }) => {
      const provider = params.provider ?? '';
      if (!isProvider(provider)) return sendHtml(res, 200, failure('unknown_provider'));
      if (!app.config.providers[provider]) return sendHtml(res, 200, failure('not_configured'));
      const challenge = url.searchParams.get('dcc') ?? '';
      if (!CHALLENGE_PATTERN.test(challenge)) return sendHtml(res, 200, failure('state_mismatch'));
      const name = PROVIDERS[provider];
      sendHtml(
        res,
        200,
        page(
          `Continue with ${name}`,
          `<h1>Continue with ${name}</h1>
<p>Choose the account to sign in to Lumra with.</p>
<p class="note">Local stand-in: no ${name} account is contacted. A new address gets a new account.</p>
<form method="post" action="/api/auth/oauth/${provider}/consent">
<input type="hidden" name="dcc" value="${challenge}">
<label for="email">Email</label>
<input id="email" name="email" type="email" required autocomplete="email" placeholder="you@company.com">
<label for="password" style="margin-top:12px">Password <span style="font-weight:400;color:#56605a">(only for an account that has one)</span></label>
<input id="password" name="password" type="password" autocomplete="current-password">
<div class="row"><button class="secondary" type="submit" name="decision" value="deny" formnovalidate>Cancel</button>
<button class="primary" type="submit" name="decision" value="allow">Continue</button></div>
</form>`,
        ),
      );
    },
    false,
  );

  router.add(
    'POST',
    '/api/auth/oauth/:provider/consent',
    async ({ req, res, params }) => {
      const provider = params.provider ?? '';
      if (!isProvider(provider) || !app.config.providers[provider]) {
        return sendHtml(res, 200, failure('not_configured'));
      }
      const form = await readForm(req);
      const challenge = form.get('dcc') ?? '';
      if (!CHALLENGE_PATTERN.test(challenge)) return sendHtml(res, 200, failure('state_mismatch'));
      if (form.get('decision') !== 'allow') return sendHtml(res, 200, failure('denied'));
      const email = normaliseEmail(form.get('email') ?? '');
      if (!EMAIL_PATTERN.test(email)) return sendHtml(res, 200, failure('signin_failed'));
      let user = app.accounts.byEmail(email);
      // Standing in for the provider's own sign-in: an account with a password needs that password.
      if (user?.password_hash && !(await verifyPassword(form.get('password') ?? '', user.password_hash))) {
        return sendHtml(res, 200, failure('signin_failed'));
      }
      if (!user) user = app.accounts.create(email, null, true);
      else if (!user.verified) app.accounts.markVerified(user.id);
      const code = app.accounts.createExchangeCode(user.id, challenge);
      sendHtml(res, 200, finish(`${RETURN_LINK}?code=${encodeURIComponent(code)}`));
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
