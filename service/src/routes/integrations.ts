import type { App } from '../app.js';
import { checkedReturnAddress } from '../config.js';
import { HttpError, Router, readForm, readJson, sendHtml, sendJson, text } from '../http.js';
import { accountForm, escapeHtml, page, returnPage } from '../pages.js';
import { consentingUser } from '../accounts.js';
import type { IntegrationChange, IntegrationRow } from '../stores/integrationStore.js';

// Where finished summaries would be delivered. The stand-in keeps the settings and contacts nothing:
// a test writes to the outbox, Notion's pages are a fixed list of its own, and the OAuth apps connect
// through a local consent page that asks for the Lumra account.

export const APP_PROVIDERS = { notion: 'Notion', hubspot: 'HubSpot', zoho: 'Zoho CRM', 'google-calendar': 'Google Calendar' } as const;
type AppProvider = keyof typeof APP_PROVIDERS;
const WEBHOOK_PROVIDERS = ['slack', 'zapier'];
const ZOHO_MODULES = ['Leads', 'Contacts', 'Accounts', 'Deals'];
const NOTION_PAGES = [
  { id: 'standin-notion-meetings', title: 'Meeting notes (stand-in page)' },
  { id: 'standin-notion-team', title: 'Team wiki (stand-in page)' },
  { id: 'standin-notion-inbox', title: 'Inbox (stand-in page)' },
];
const TELEGRAM_TOKEN = /^\d{5,12}:[A-Za-z0-9_-]{30,50}$/;
const TELEGRAM_CHAT = /^(-?\d{1,20}|@[A-Za-z0-9_]{5,32})$/;
const RECORD_ID = /^[A-Za-z0-9_-]{1,100}$/;
const MAX_LABEL = 80;
const MAX_URL = 500;

/** What the interface sees: never the webhook address, bot token or chat id. */
function integrationJson(row: IntegrationRow) {
  return {
    id: row.id,
    provider: row.provider,
    kind: row.kind,
    label: row.label,
    enabled: row.enabled === 1,
    ...(row.notion_parent_id ? { notionParentId: row.notion_parent_id } : {}),
    ...(row.zoho_module ? { zohoModule: row.zoho_module } : {}),
    ...(row.zoho_parent_id ? { zohoParentId: row.zoho_parent_id } : {}),
    createdAt: row.created_at,
  };
}

function label(body: Record<string, unknown>): string | null {
  if (body.label === undefined || body.label === null) return null;
  if (typeof body.label !== 'string' || body.label.length > MAX_LABEL) throw new HttpError(400, `A label is text of at most ${MAX_LABEL} characters.`);
  return body.label.trim() || null;
}

function webhookAddress(value: unknown): string {
  let url: URL;
  try {
    url = new URL(typeof value === 'string' ? value.trim() : '');
  } catch {
    throw new HttpError(400, 'Enter the webhook’s full address, starting with https://.');
  }
  if (url.protocol !== 'https:') throw new HttpError(400, 'Webhook addresses must start with https://.');
  if (url.username || url.password || url.href.length > MAX_URL) throw new HttpError(400, 'That webhook address is not one the service accepts.');
  return url.href;
}

function isAppProvider(name: string): name is AppProvider {
  return Object.hasOwn(APP_PROVIDERS, name);
}

export function addIntegrationRoutes(router: Router, app: App): void {
  const find = (id: string, userId: string) => {
    const row = app.integrations.find(id, userId);
    if (!row) throw new HttpError(404, 'That integration does not exist.');
    return row;
  };
  const insert = (userId: string, provider: string, kind: string, name: string | null, secrets: Record<string, string>) =>
    app.integrations.add(userId, { provider, kind, label: name, secrets, at: app.clock.iso() });

  router.add('GET', '/api/integrations', ({ res, userId }) => {
    sendJson(res, 200, { integrations: app.integrations.list(userId).map(integrationJson) });
  });

  router.add('POST', '/api/integrations', async ({ req, res, userId }) => {
    const body = await readJson(req);
    const provider = text(body, 'provider');
    let row: IntegrationRow;
    if (WEBHOOK_PROVIDERS.includes(provider)) {
      row = insert(userId, provider, 'webhook', label(body), { webhookUrl: webhookAddress(body.webhookUrl) });
    } else if (provider === 'telegram') {
      const botToken = text(body, 'botToken').trim();
      const chatId = text(body, 'chatId').trim();
      if (!TELEGRAM_TOKEN.test(botToken)) throw new HttpError(400, 'That is not a Telegram bot token (digits, a colon, then letters and digits).');
      if (!TELEGRAM_CHAT.test(chatId)) throw new HttpError(400, 'The chat id is a number (a group’s starts with -) or an @channel name.');
      row = insert(userId, provider, 'bot', label(body), { botToken, chatId });
    } else if (isAppProvider(provider)) {
      throw new HttpError(400, `Connect ${APP_PROVIDERS[provider]} with its Connect button.`);
    } else {
      throw new HttpError(400, 'Choose Slack, Zapier or Telegram.');
    }
    app.log(`[integrations] added ${provider} (${row.id})`);
    sendJson(res, 200, { integration: integrationJson(row) });
  });

  router.add('PATCH', '/api/integrations/:id', async ({ req, res, params, userId }) => {
    const row = find(params.id!, userId);
    const body = await readJson(req);
    const change: IntegrationChange = {};
    if (body.enabled !== undefined) {
      if (typeof body.enabled !== 'boolean') throw new HttpError(400, 'enabled must be true or false.');
      change.enabled = body.enabled;
    }
    if (body.notionParentId !== undefined) {
      if (row.provider !== 'notion') throw new HttpError(400, 'Only a Notion connection has a destination page.');
      const page = NOTION_PAGES.find((p) => p.id === body.notionParentId);
      if (!page) throw new HttpError(400, 'Choose one of your Notion pages.');
      change.notionParentId = page.id;
    }
    if (body.zohoModule !== undefined || body.zohoParentId !== undefined) {
      if (row.provider !== 'zoho') throw new HttpError(400, 'Only a Zoho CRM connection has a destination record.');
      const parent = text(body, 'zohoParentId').trim();
      if (!ZOHO_MODULES.includes(text(body, 'zohoModule'))) throw new HttpError(400, `The module is one of ${ZOHO_MODULES.join(', ')}.`);
      if (!RECORD_ID.test(parent)) throw new HttpError(400, 'Enter the record id.');
      change.zoho = { module: text(body, 'zohoModule'), parentId: parent };
    }
    if (Object.keys(change).length === 0) throw new HttpError(400, 'Nothing to change.');
    sendJson(res, 200, { integration: integrationJson(app.integrations.update(row, change)) });
  });

  router.add('DELETE', '/api/integrations/:id', ({ res, params, userId }) => {
    app.integrations.delete(find(params.id!, userId).id);
    sendJson(res, 200, { ok: true });
  });

  // Records the test message in the outbox; nothing is sent anywhere.
  router.add('POST', '/api/integrations/:id/test', ({ res, params, userId }) => {
    const row = find(params.id!, userId);
    if (row.kind === 'oauth') throw new HttpError(400, 'Only webhooks and bots can be tested.');
    const secrets = JSON.parse(row.secrets) as { webhookUrl?: string; chatId?: string };
    const target = secrets.webhookUrl ? new URL(secrets.webhookUrl).host : `chat ${secrets.chatId}`;
    const id = app.outbox.add(userId, {
      integrationId: row.id,
      channel: row.provider,
      recipients: [target],
      subject: 'Test message from Lumra',
      body: `A test from Lumra’s local stand-in; nothing was sent to ${target}.`,
      at: app.clock.iso(),
    });
    app.log(`[outbox] ${row.provider} test for ${target} (not sent: the stand-in contacts nothing)`);
    sendJson(res, 200, { ok: true, outboxId: id, delivered: false });
  });

  router.add('GET', '/api/integrations/:id/notion-pages', ({ res, params, userId }) => {
    if (find(params.id!, userId).provider !== 'notion') throw new HttpError(400, 'Only a Notion connection has pages.');
    sendJson(res, 200, { pages: NOTION_PAGES, standIn: true });
  });

  // The connection flow, opened in the user's browser without a session: a local consent page that
  // asks for the Lumra account, then back to `return` (an interface page or a `lumra:` link) with
  // `connected`, or `error` and `provider`, in its query.
  const back = (res: Parameters<typeof sendHtml>[0], returnTo: URL | null, result: Record<string, string>, done: string) => {
    if (!returnTo) {
      app.lastDeepLink = null;
      return sendHtml(res, 200, page(done, `<h1>${escapeHtml(done)}</h1><p>You can close this page and return to Lumra.</p>`));
    }
    const target = new URL(returnTo);
    for (const [key, value] of Object.entries(result)) target.searchParams.set(key, value);
    app.lastDeepLink = target.toString();
    sendHtml(res, 200, returnPage(target.toString()));
  };

  router.add(
    'GET',
    '/api/integrations/oauth/:provider/start',
    ({ res, url, params }) => {
      const returnTo = checkedReturnAddress(app.config, url.searchParams.get('return'));
      if (url.searchParams.has('return') && !returnTo) throw new HttpError(400, 'That return address is not one of the interface’s.');
      const provider = params.provider ?? '';
      if (!isAppProvider(provider)) return back(res, returnTo, { error: 'unknown_provider', provider }, 'That app is not offered.');
      const name = APP_PROVIDERS[provider];
      if (!app.appProviders.has(provider)) return back(res, returnTo, { error: 'not_configured', provider }, `${name} isn't set up yet.`);
      sendHtml(
        res,
        200,
        page(
          `Connect ${name}`,
          `<h1>Connect ${escapeHtml(name)} to Lumra</h1>
<p>Sign in with your Lumra account to connect it.</p>
<p class="note">Local stand-in: no ${escapeHtml(name)} account is contacted and nothing is sent to it.</p>
${accountForm({
            action: `/api/integrations/oauth/${provider}/consent`,
            hidden: { return: returnTo?.toString() ?? null },
            emailLabel: 'Lumra email',
            passwordLabel: 'Lumra password',
            allowLabel: 'Connect',
          })}`,
        ),
      );
    },
    false,
  );

  router.add(
    'POST',
    '/api/integrations/oauth/:provider/consent',
    async ({ req, res, params }) => {
      const form = await readForm(req);
      const returnTo = checkedReturnAddress(app.config, form.get('return'));
      const provider = params.provider ?? '';
      if (!isAppProvider(provider) || !app.appProviders.has(provider)) return back(res, returnTo, { error: 'not_configured', provider }, 'That app is not set up.');
      const name = APP_PROVIDERS[provider];
      if (form.get('decision') !== 'allow') return back(res, returnTo, { error: 'denied', provider }, `${name} was not connected.`);
      const user = await consentingUser(app, form, false);
      if (!user) return back(res, returnTo, { error: 'signin_failed', provider }, 'Wrong Lumra email or password.');
      app.integrations.connectApp(user.id, provider, app.clock.iso());
      app.log(`[integrations] ${user.email} connected ${provider} (stand-in consent)`);
      back(res, returnTo, { connected: provider }, `${name} connected.`);
    },
    false,
  );
}
