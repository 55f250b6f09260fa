import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { openStores, type App } from './app.js';
import { BlobStore } from './blobStore.js';
import { Clock } from './clock.js';
import { isInterfaceOrigin, type ServiceConfig } from './config.js';
import { openDb } from './db.js';
import { HttpError, Router, bearerToken, closeIfUnread, sendJson } from './http.js';
import { Mailer } from './mailer.js';
import { ShareLinks } from './shareLinks.js';
import { addAccountRoutes } from './routes/account.js';
import { addAnalyticsRoutes } from './routes/analytics.js';
import { addAskRoutes } from './routes/ask.js';
import { addAuthRoutes } from './routes/auth.js';
import { addCalendarRoutes } from './routes/calendar.js';
import { addInboxRoutes } from './routes/inbox.js';
import { addIntegrationRoutes } from './routes/integrations.js';
import { addMeetingRoutes } from './routes/meetings.js';
import { addOAuthRoutes } from './routes/oauth.js';
import { recoverAfterRestart, sweepAbandonedUploads } from './processing.js';
import { addProcessingRoutes } from './routes/processing.js';
import { addReportRoutes } from './routes/reports.js';
import { addSharingRoutes } from './routes/sharing.js';
import { addTestHookRoutes } from './routes/testHooks.js';

// Request headers the interface and the storage clients send; listed one by one because a wildcard
// does not cover `authorization`.
const ALLOWED_HEADERS = [
  'authorization',
  'content-type',
  'x-api-version',
  'x-api-blob-request-id',
  'x-api-blob-request-attempt',
  'x-vercel-blob-store-id',
  'x-vercel-blob-access',
  'x-content-type',
  'x-content-length',
  'x-add-random-suffix',
  'x-allow-overwrite',
  'x-cache-control-max-age',
  'x-if-match',
  'x-ttl-days',
  'x-proxy-through-alternative-api',
  'x-mpu-action',
  'x-mpu-key',
  'x-mpu-upload-id',
  'x-mpu-part-number',
].join(', ');
const PROVIDER_PAGES = /^\/api\/(auth|integrations)\/oauth\/[^/]+\/(start|consent)$/;

export interface RunningService {
  app: App;
  port: number;
  url: string;
  close(): Promise<void>;
}

function allowedOrigin(config: ServiceConfig, origin: string | undefined): string | null {
  if (!origin) return null;
  return isInterfaceOrigin(config, origin) ? origin : null;
}

export function buildApp(config: ServiceConfig, log: (line: string) => void): { app: App; router: Router; blobs: BlobStore } {
  const db = openDb(config.dataDir);
  const clock = new Clock();
  const app: App = {
    ...openStores(db, clock, config),
    config,
    db,
    mailer: new Mailer(log, config.testHooks),
    shareLinks: new ShareLinks(config.dataDir),
    log,
    clock,
    appProviders: new Set(config.appProviders),
    lastDeepLink: null,
    plannedFailures: new Map(),
  };
  const router = new Router();
  const blobs = new BlobStore(app);
  recoverAfterRestart(app, blobs);
  addAuthRoutes(router, app);
  addOAuthRoutes(router, app);
  addAccountRoutes(router, app, blobs);
  addInboxRoutes(router, app);
  addMeetingRoutes(router, app, blobs);
  addProcessingRoutes(router, app, blobs);
  addAskRoutes(router, app);
  addReportRoutes(router, app);
  addAnalyticsRoutes(router, app);
  addIntegrationRoutes(router, app);
  addCalendarRoutes(router, app);
  addSharingRoutes(router, app);
  if (config.testHooks) addTestHookRoutes(router, app, blobs);
  return { app, router, blobs };
}

export async function startService(config: ServiceConfig, log: (line: string) => void = console.log): Promise<RunningService> {
  const { app, router, blobs } = buildApp(config, log);

  const server = http.createServer(async (req, res) => {
    const started = Date.now();
    const url = new URL(req.url ?? '/', 'http://standin.local');
    // The provider pages are for the user's own browser only: no other page may read them (they
    // carry the one-time code), so they get no CORS headers.
    const origin = PROVIDER_PAGES.test(url.pathname) ? null : allowedOrigin(config, req.headers.origin);
    if (origin) {
      res.setHeader('Access-Control-Allow-Origin', origin);
      res.setHeader('Access-Control-Allow-Credentials', 'true');
      res.setHeader('Vary', 'Origin');
    }
    res.on('finish', () => {
      if (!config.quiet) log(`${req.method} ${url.pathname} ${res.statusCode} ${Date.now() - started}ms`);
    });
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        'Access-Control-Allow-Methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
        'Access-Control-Allow-Headers': ALLOWED_HEADERS,
        'Access-Control-Max-Age': '600',
      });
      res.end();
      return;
    }
    try {
      const planned = config.testHooks ? app.plannedFailures.get(url.pathname) : undefined;
      if (planned) {
        app.plannedFailures.delete(url.pathname);
        req.resume();
        sendJson(res, planned.status, planned.error ? { error: planned.error } : {});
        return;
      }
      if (await blobs.handle(req, res, url)) return;
      const found = router.match(req.method ?? 'GET', url.pathname);
      if (found === null) throw new HttpError(404, 'Not found.');
      if (found === 'method') throw new HttpError(405, 'Method not allowed.');
      let userId = '';
      if (found.route.auth) {
        userId = app.accounts.sessionUser(bearerToken(req)) ?? '';
        if (!userId) throw new HttpError(401, 'Not signed in.');
      }
      await found.route.handler({ req, res, url, params: found.params, userId });
    } catch (err) {
      closeIfUnread(req, res);
      req.resume();
      if (res.headersSent) {
        res.destroy();
      } else if (err instanceof HttpError) {
        sendJson(res, err.status, { error: err.message });
      } else {
        log(`[error] ${req.method} ${url.pathname}: ${err instanceof Error ? err.stack : String(err)}`);
        sendJson(res, 500, { error: 'Something went wrong on the service.' });
      }
    }
  });

  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(config.port, config.host, () => resolve());
  });
  const sweeping = sweepAbandonedUploads(app, blobs);
  const port = (server.address() as AddressInfo).port;
  if (config.port === 0) {
    // An ephemeral port is only known now; links handed out must carry it.
    app.config.publicOrigin = `http://localhost:${port}`;
  }
  return {
    app,
    port,
    url: `http://${config.host}:${port}`,
    close: () =>
      new Promise<void>((resolve) => {
        clearInterval(sweeping);
        server.close(() => {
          app.db.close();
          resolve();
        });
        server.closeAllConnections();
      }),
  };
}
