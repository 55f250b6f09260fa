import { useEffect, useState, type FormEvent } from 'react';
import { Badge } from '../../components/Badge';
import { ConnectLink } from '../../components/ConnectLink';
import { Icon } from '../../components/Icon';
import { Notice, Panel } from '../../components/Panel';
import { PlaceholderCards } from '../../components/PlaceholderCards';
import { errorText } from '../../lib/errorText';
import { useQueryParams } from '../../lib/queryRouter';
import { currentToken } from '../../lib/session';
import { useResource } from '../../lib/useResource';
import { addTelegram, addWebhook, loadIntegrations, removeIntegration, testIntegration, updateIntegration, type Integration } from './api';
import { NotionDestination, ZohoDestination } from './Destinations';
import { OAUTH_APPS, connectionMessage, providerLook, providerName } from './providers';
import './integrations.css';

// The last list seen in this page's life: coming back to the screen shows it at once while it reloads.
// It belongs to the session that loaded it: after a sign-out and another sign-in it is not shown.
let remembered: { token: string | null; list: Integration[] } | null = null;
const rememberedList = () => (remembered && remembered.token === currentToken() ? remembered.list : null);

export function IntegrationsScreen() {
  const { data, error, reload, setData } = useResource('integrations', loadIntegrations);
  const query = useQueryParams();
  const message = connectionMessage(query);
  const list = data ?? rememberedList();

  useEffect(() => {
    if (data) remembered = { token: currentToken(), list: data };
  }, [data]);

  return (
    <div className="screen-stack integrations">
      {message && <Notice tone={message.tone}>{message.text}</Notice>}
      <Panel title="Connected apps" badge={<Badge tone="brand">OAuth</Badge>}>
        <div className="app-cards">
          {OAUTH_APPS.map((app) => {
            const connected = !!list?.some((i) => i.provider === app.provider && i.kind === 'oauth');
            return (
              <div className="app-card" key={app.provider}>
                <div className="app-card__head">
                  <ProviderPicture provider={app.provider} />
                  {connected && <Badge tone="green">Connected</Badge>}
                </div>
                <h3>{providerName(app.provider)}</h3>
                <p className="muted">{app.line}</p>
                {!connected && (
                  <ConnectLink provider={app.provider} className="button button--ghost">
                    Connect
                  </ConnectLink>
                )}
              </div>
            );
          })}
        </div>
        <p className="integrations__hint">
          OAuth apps require server credentials. If a Connect button reports “not set up,” the provider's client ID/secret still need to be added to the server
          environment.
        </p>
      </Panel>

      <div className="panel-grid">
        <WebhookForm onAdded={reload} />
        <TelegramForm onAdded={reload} />
      </div>

      <Panel title="Your integrations">
        {list ? (
          <IntegrationList integrations={list} reload={reload} setData={setData} />
        ) : error ? (
          <Notice tone="error">Could not load your integrations. Please refresh and try again.</Notice>
        ) : (
          <PlaceholderCards count={2} layout="rows" label="Loading your integrations…" />
        )}
      </Panel>
    </div>
  );
}

function ProviderPicture({ provider }: { provider: string }) {
  const look = providerLook(provider);
  return (
    <span className="provider-picture" aria-hidden="true">
      {look.logo ? <img src={look.logo} alt="" width={24} height={24} /> : <Icon name={look.icon ?? 'globe'} size={20} />}
    </span>
  );
}

/** Busy flag and error line of a form that posts once. */
function useSubmit(fallback: string, onDone: () => void) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const submit = async (send: () => Promise<unknown>) => {
    setBusy(true);
    setError('');
    try {
      await send();
      onDone();
    } catch (err) {
      setError(errorText(err, fallback));
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, submit };
}

function WebhookForm({ onAdded }: { onAdded: () => void }) {
  const [provider, setProvider] = useState('slack');
  const [url, setUrl] = useState('');
  const [label, setLabel] = useState('');
  const { busy, error, submit } = useSubmit('Could not add that webhook.', () => {
    setUrl('');
    setLabel('');
    onAdded();
  });
  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    void submit(() => addWebhook(provider, url, label));
  };
  return (
    <Panel title="Webhooks" badge={<Badge tone="brand">Slack &amp; Zapier</Badge>}>
      <p className="muted">
        Get each finished summary pushed to a Slack channel or a Zapier Catch Hook. Zapier can then route it to Notion, HubSpot, Salesforce, Google
        Sheets, and 6,000+ other apps.
      </p>
      <form className="stack-form" onSubmit={onSubmit}>
        <label className="field-label">
          <span className="visually-hidden">Webhook type</span>
          <select className="input" value={provider} onChange={(e) => setProvider(e.target.value)}>
            <option value="slack">Slack webhook</option>
            <option value="zapier">Zapier hook</option>
          </select>
        </label>
        <label className="field-label">
          <span className="visually-hidden">Webhook address</span>
          <input
            className="input"
            type="url"
            inputMode="url"
            value={url}
            onChange={(e) => setUrl(e.target.value)}
            placeholder="https://hooks.slack.com/services/T000/B000/XXXX"
          />
        </label>
        <label className="field-label">
          <span className="visually-hidden">Label (optional)</span>
          <input className="input" dir="auto" value={label} onChange={(e) => setLabel(e.target.value)} placeholder="Label (optional)" maxLength={80} />
        </label>
        <button type="submit" className="button button--primary" disabled={busy || !url.trim()}>
          {busy ? 'Adding…' : 'Add webhook'}
        </button>
        {error && <Notice tone="error">{error}</Notice>}
      </form>
    </Panel>
  );
}

function TelegramForm({ onAdded }: { onAdded: () => void }) {
  const [token, setToken] = useState('');
  const [chatId, setChatId] = useState('');
  const [label, setLabel] = useState('');
  const { busy, error, submit } = useSubmit('Could not add Telegram.', () => {
    setToken('');
    setChatId('');
    setLabel('');
    onAdded();
  });
  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    void submit(() => addTelegram(token, chatId, label));
  };
  return (
    <Panel title="Telegram" badge={<Badge tone="saffron">India-favourite</Badge>}>
      <p className="muted">
        Get every finished summary delivered to a Telegram chat. Create a bot with{' '}
        <a href="https://t.me/BotFather" target="_blank" rel="noreferrer">
          @BotFather
        </a>{' '}
        to get a token, message your bot once, then find your numeric chat id (e.g. via{' '}
        <a href="https://t.me/userinfobot" target="_blank" rel="noreferrer">
          @userinfobot
        </a>
        ).
      </p>
      <form className="stack-form" onSubmit={onSubmit}>
        <label className="field-label">
          <span className="visually-hidden">Bot token</span>
          <input className="input" value={token} onChange={(e) => setToken(e.target.value)} placeholder="123456789:AAExampleBotToken" autoComplete="off" />
        </label>
        <label className="field-label">
          <span className="visually-hidden">Chat id</span>
          <input className="input" value={chatId} onChange={(e) => setChatId(e.target.value)} placeholder="Chat id" autoComplete="off" />
        </label>
        <label className="field-label">
          <span className="visually-hidden">Label (optional)</span>
          <input className="input" dir="auto" value={label} onChange={(e) => setLabel(e.target.value)} placeholder="Label (optional)" maxLength={80} />
        </label>
        <button type="submit" className="button button--primary" disabled={busy || !token.trim() || !chatId.trim()}>
          {busy ? 'Connecting…' : 'Connect Telegram'}
        </button>
        {error && <Notice tone="error">{error}</Notice>}
      </form>
    </Panel>
  );
}

interface ListProps {
  integrations: Integration[];
  reload: () => void;
  setData: (update: (current: Integration[] | undefined) => Integration[] | undefined) => void;
}

function IntegrationList({ integrations, reload, setData }: ListProps) {
  const [testing, setTesting] = useState<string | null>(null);
  const [rowNote, setRowNote] = useState<{ id: string; tone: 'success' | 'error'; text: string } | null>(null);

  if (integrations.length === 0) return <p className="muted">No integrations yet. Add a webhook or connect an app above.</p>;

  const setEnabled = (id: string, enabled: boolean) =>
    setData((list) => (list ?? rememberedList() ?? []).map((i) => (i.id === id ? { ...i, enabled } : i)));

  const test = async (id: string) => {
    setTesting(id);
    setRowNote(null);
    try {
      await testIntegration(id);
      setRowNote({ id, tone: 'success', text: 'Test sent.' });
    } catch {
      setRowNote({ id, tone: 'error', text: 'Test failed — check the URL/connection.' });
    } finally {
      setTesting(null);
    }
  };

  const toggle = async (integration: Integration) => {
    const next = !integration.enabled;
    setEnabled(integration.id, next);
    setRowNote(null);
    try {
      await updateIntegration(integration.id, { enabled: next });
    } catch (err) {
      // The switch shows what the service holds, not what was asked for.
      setEnabled(integration.id, integration.enabled);
      setRowNote({ id: integration.id, tone: 'error', text: errorText(err, next ? 'Could not resume this integration.' : 'Could not pause this integration.') });
    }
  };

  const remove = async (id: string) => {
    setRowNote(null);
    try {
      await removeIntegration(id);
      reload();
    } catch (err) {
      setRowNote({ id, tone: 'error', text: errorText(err, 'Could not remove this integration.') });
    }
  };

  return (
    <ul className="rows integration-rows">
      {integrations.map((integration) => {
        const name = providerName(integration.provider);
        const title = integration.label || name;
        return (
          <li key={integration.id} className="integration-row" aria-label={title}>
            <div className="integration-row__main">
              <ProviderPicture provider={integration.provider} />
              <span className="row-text">
                <span className="row-title" dir="auto">
                  {title}
                </span>
                <span className="row-line">
                  {name} · {integration.kind}
                </span>
              </span>
              {!integration.enabled && <Badge tone="saffron">Paused</Badge>}
              <div className="integration-row__actions">
                {integration.kind === 'webhook' && (
                  <button type="button" className="button button--ghost" disabled={testing === integration.id} onClick={() => void test(integration.id)}>
                    {testing === integration.id ? 'Sending…' : 'Test'}
                  </button>
                )}
                <button type="button" className="button button--ghost" onClick={() => void toggle(integration)}>
                  {integration.enabled ? 'Pause' : 'Resume'}
                </button>
                <button
                  type="button"
                  className="icon-button"
                  aria-label="Remove integration"
                  title="Remove integration"
                  onClick={() => void remove(integration.id)}
                >
                  <Icon name="trash" size={18} />
                </button>
              </div>
            </div>
            {rowNote?.id === integration.id && <Notice tone={rowNote.tone}>{rowNote.text}</Notice>}
            {integration.kind === 'oauth' && integration.provider === 'notion' && (
              <NotionDestination integration={integration} onSaved={(notionParentId) => setData((list) => list?.map((i) => (i.id === integration.id ? { ...i, notionParentId } : i)))} />
            )}
            {integration.kind === 'oauth' && integration.provider === 'zoho' && <ZohoDestination integration={integration} onSaved={reload} />}
          </li>
        );
      })}
    </ul>
  );
}
