import type { Accounts } from './accounts.js';
import type { Clock } from './clock.js';
import type { ServiceConfig } from './config.js';
import type { Db } from './db.js';
import type { Mailer } from './mailer.js';

/** What every route module gets. */
export interface App {
  config: ServiceConfig;
  db: Db;
  accounts: Accounts;
  mailer: Mailer;
  log: (line: string) => void;
  clock: Clock;
  /** The last `lumra:` link the consent page handed out (read by tests through the test hooks). */
  lastDeepLink: string | null;
  /** The OAuth apps (integrations) whose credentials the stand-in pretends to have; others are not_configured. */
  appProviders: Set<string>;
  /** Test hooks only: the next request to a path gets this answer instead. */
  plannedFailures: Map<string, { status: number; error?: string }>;
}
