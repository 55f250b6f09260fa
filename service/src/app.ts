import type { Clock } from './clock.js';
import type { ServiceConfig } from './config.js';
import type { Db } from './db.js';
import type { Mailer } from './mailer.js';
import type { ShareLinks } from './shareLinks.js';
import { AccountStore } from './stores/accountStore.js';
import { AskStore } from './stores/askStore.js';
import { BlobRecords } from './stores/blobRecords.js';
import { DeviceStore } from './stores/deviceStore.js';
import { IntegrationStore } from './stores/integrationStore.js';
import { MeetingStore } from './stores/meetingStore.js';
import { NotificationStore } from './stores/notificationStore.js';
import { OutboxStore } from './stores/outboxStore.js';
import { ReportStore } from './stores/reportStore.js';
import { ShareStore } from './stores/shareStore.js';

/** The stores, one per area; the only code that holds SQL besides the schema's migrations. */
export interface Stores {
  accounts: AccountStore;
  devices: DeviceStore;
  notifications: NotificationStore;
  meetings: MeetingStore;
  ask: AskStore;
  reports: ReportStore;
  integrations: IntegrationStore;
  outbox: OutboxStore;
  shares: ShareStore;
  blobRecords: BlobRecords;
}

export function openStores(db: Db, clock: Clock, config: ServiceConfig): Stores {
  return {
    accounts: new AccountStore(db, config.sessionIdleMs),
    devices: new DeviceStore(db),
    notifications: new NotificationStore(db),
    meetings: new MeetingStore(db, clock),
    ask: new AskStore(db),
    reports: new ReportStore(db),
    integrations: new IntegrationStore(db),
    outbox: new OutboxStore(db),
    shares: new ShareStore(db),
    blobRecords: new BlobRecords(db),
  };
}

/** What every route module gets. */
export interface App extends Stores {
  config: ServiceConfig;
  db: Db;
  mailer: Mailer;
  shareLinks: ShareLinks;
  log: (line: string) => void;
  clock: Clock;
  /** The last `lumra:` link the consent page handed out (read by tests through the test hooks). */
  lastDeepLink: string | null;
  /** The OAuth apps (integrations) whose credentials the stand-in pretends to have; others are not_configured. */
  appProviders: Set<string>;
  /** Test hooks only: the next request to a path gets this answer instead. */
  plannedFailures: Map<string, { status: number; error?: string }>;
}
