import type { IconName } from '../../components/icons';

// How each provider shows: its name and its picture (a logo file, else an icon).

interface ProviderLook {
  name: string;
  logo?: string;
  icon?: IconName;
}

const PROVIDERS: Record<string, ProviderLook> = {
  slack: { name: 'Slack', logo: '/logos/slack.svg' },
  zapier: { name: 'Zapier', logo: '/logos/zapier.svg' },
  notion: { name: 'Notion', logo: '/logos/notion.svg' },
  hubspot: { name: 'HubSpot', logo: '/logos/hubspot.svg' },
  zoho: { name: 'Zoho CRM', logo: '/logos/zoho-mark.svg' },
  'google-calendar': { name: 'Google Calendar', logo: '/logos/google-calendar.svg' },
  telegram: { name: 'Telegram', icon: 'send' },
};

export function providerLook(provider: string): ProviderLook {
  return Object.hasOwn(PROVIDERS, provider) ? PROVIDERS[provider]! : { name: provider, icon: 'globe' };
}

export const providerName = (provider: string) => providerLook(provider).name;

export const OAUTH_APPS = [
  { provider: 'notion', line: 'Save each summary as a Notion page.' },
  { provider: 'hubspot', line: 'Log summaries as notes on your CRM.' },
  { provider: 'zoho', line: 'Attach summaries as notes on a Zoho record.' },
] as const;

export const ZOHO_MODULES = ['Leads', 'Contacts', 'Accounts', 'Deals'] as const;

/** The line a connection's return shows, from the query the service returned with; null for none. */
export function connectionMessage(query: URLSearchParams): { tone: 'success' | 'error'; text: string } | null {
  const connected = query.get('connected');
  if (connected) return { tone: 'success', text: `${providerName(connected)} connected.` };
  const error = query.get('error');
  if (!error) return null;
  if (error === 'not_configured') {
    const provider = query.get('provider');
    return { tone: 'error', text: `${provider ? providerName(provider) : 'That app'} isn't set up yet — its OAuth credentials are missing on the server.` };
  }
  return { tone: 'error', text: "Couldn't connect that app. Please try again." };
}
