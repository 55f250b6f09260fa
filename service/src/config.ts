import path from 'node:path';

export interface ServiceConfig {
  host: string;
  port: number;
  /** Origin the service announces in links it hands out (blob URLs, consent page). */
  publicOrigin: string;
  dataDir: string;
  /** Enables the /__test/ routes (mailbox, deep links, fixtures). Never on by default. */
  testHooks: boolean;
  /** Extra origins allowed by CORS besides the app scheme and loopback pages. */
  extraOrigins: string[];
  providers: { google: boolean; apple: boolean };
  /** OAuth apps that can be connected (the others answer not_configured). */
  appProviders: string[];
  quiet: boolean;
  /** Largest recording file the blob storage keeps, multipart uploads included. */
  maxBlobBytes: number;
  /** How long "processing" lasts at the least, so the interface's polling shows it; 0 finishes before the reply. */
  processingMs: number;
  /** How long a session may go unused before it ends (the user signs in again). */
  sessionIdleMs: number;
}

const DEFAULT_PORT = 8787;
const DEFAULT_MAX_BLOB_BYTES = 1024 * 1024 * 1024;
const DEFAULT_PROCESSING_MS = 1500;
const HOUR_MS = 60 * 60 * 1000;
const DEFAULT_SESSION_IDLE_HOURS = 30 * 24;

function flag(value: string | undefined): boolean {
  return value === '1' || value === 'true' || value === 'yes';
}

export function configFromEnv(env: NodeJS.ProcessEnv = process.env): ServiceConfig {
  const port = Number(env.LUMRA_STANDIN_PORT ?? DEFAULT_PORT);
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    throw new Error(`LUMRA_STANDIN_PORT is not a port number: ${env.LUMRA_STANDIN_PORT}`);
  }
  const host = env.LUMRA_STANDIN_HOST ?? '127.0.0.1';
  const providers = (env.LUMRA_STANDIN_PROVIDERS ?? 'google,apple').split(',').map((p) => p.trim());
  return {
    host,
    port,
    publicOrigin: env.LUMRA_STANDIN_PUBLIC_ORIGIN ?? `http://localhost:${port}`,
    dataDir: path.resolve(env.LUMRA_STANDIN_DATA ?? path.join(process.cwd(), '.data')),
    testHooks: flag(env.LUMRA_STANDIN_TEST_HOOKS),
    extraOrigins: (env.LUMRA_STANDIN_ORIGINS ?? '').split(',').map((o) => o.trim()).filter(Boolean),
    providers: { google: providers.includes('google'), apple: providers.includes('apple') },
    appProviders: (env.LUMRA_STANDIN_APP_PROVIDERS ?? 'notion,hubspot,zoho,google-calendar').split(',').map((p) => p.trim()).filter(Boolean),
    quiet: flag(env.LUMRA_STANDIN_QUIET),
    maxBlobBytes: Number(env.LUMRA_STANDIN_MAX_BLOB_BYTES) || DEFAULT_MAX_BLOB_BYTES,
    processingMs: Math.max(0, Number(env.LUMRA_STANDIN_PROCESSING_MS ?? DEFAULT_PROCESSING_MS) || 0),
    sessionIdleMs: (Number(env.LUMRA_STANDIN_SESSION_IDLE_HOURS) || DEFAULT_SESSION_IDLE_HOURS) * HOUR_MS,
  };
}

const LOOPBACK_ORIGIN = /^http:\/\/(localhost|127\.0\.0\.1|\[::1\])(:\d+)?$/;
export const APP_ORIGIN = 'lumra-app://app';

/** Origins the interface is served from: the desktop app, pages on this machine, and configured extras. */
export function isInterfaceOrigin(config: ServiceConfig, origin: string): boolean {
  return origin === APP_ORIGIN || LOOPBACK_ORIGIN.test(origin) || config.extraOrigins.includes(origin);
}

/**
 * A page address that a flow in the user's browser may end on: an interface page a browser can open
 * (so not the desktop app's own scheme), or a `lumra:` link for the desktop app. Null otherwise.
 */
export function checkedReturnAddress(config: ServiceConfig, value: string | null): URL | null {
  if (!value) return null;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return null;
  }
  if (url.protocol === 'lumra:') return url;
  if ((url.protocol === 'http:' || url.protocol === 'https:') && !url.username && !url.password && isInterfaceOrigin(config, url.origin)) {
    return url;
  }
  return null;
}
