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
  quiet: boolean;
}

const DEFAULT_PORT = 8787;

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
    quiet: flag(env.LUMRA_STANDIN_QUIET),
  };
}
