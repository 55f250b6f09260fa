import { isDesktopShell } from './bridge';
import { QueryRouter } from './queryRouter';
import { serviceUrl } from './serviceClient';

// Connecting an app (Notion, a calendar…) runs at the service, in the user's browser: the page of
// the interface has no session there, so the service's consent page asks for the Lumra account and
// then returns to an address given here. Inside the desktop app that address is a `lumra:` link,
// which the deep-link handler tells apart from a sign-in return by its host.

const RETURN_HOST = 'integrations';
const DESKTOP_RETURN = `lumra://${RETURN_HOST}`;

/** The service's start address for `provider`, returning to the integrations section. */
export function connectionStartUrl(provider: string, desktop: boolean = isDesktopShell()): string {
  const back = desktop ? DESKTOP_RETURN : `${window.location.origin}${window.location.pathname}?tab=integrations`;
  return `${serviceUrl(`/api/integrations/oauth/${encodeURIComponent(provider)}/start`)}?return=${encodeURIComponent(back)}`;
}

/** True for the `lumra:` link a finished connection returns through. */
export function isConnectionReturn(url: URL): boolean {
  return url.protocol === 'lumra:' && url.host === RETURN_HOST;
}

/** Shows a connection's outcome (`connected`, or `error` and `provider`) in the integrations section. */
export function showConnectionReturn(url: URL): void {
  const query = new URLSearchParams({ tab: 'integrations' });
  for (const key of ['connected', 'error', 'provider']) {
    const value = url.searchParams.get(key);
    if (value) query.set(key, value);
  }
  QueryRouter.replace(`?${query.toString()}`);
}
