import { ANALYTICS_HOST, ANALYTICS_KEY } from './config';

type Client = typeof import('posthog-js').default;

let started = false;
let client: Client | null = null;

/** Starts product analytics once, and only when a project key was configured at build time. */
export async function initAnalytics(): Promise<void> {
  if (started || !ANALYTICS_KEY) return;
  started = true;
  try {
    const { default: posthog } = await import('posthog-js/dist/module.slim.no-external.js');
    posthog.init(ANALYTICS_KEY, {
      api_host: ANALYTICS_HOST,
      person_profiles: 'identified_only',
      capture_pageview: true,
      autocapture: false,
      advanced_disable_flags: true,
      disable_external_dependency_loading: true,
      disable_session_recording: true,
      disable_surveys: true,
    });
    posthog.register({ app_surface: 'desktop' });
    client = posthog;
  } catch (err) {
    console.warn('[analytics] could not start:', err);
  }
}

export function identifyUser(email: string): void {
  if (!client || !email) return;
  client.identify(email, { email });
}

export function resetAnalytics(): void {
  if (!client) return;
  client.reset();
  // reset() also drops registered properties; this one belongs on every event.
  client.register({ app_surface: 'desktop' });
}
