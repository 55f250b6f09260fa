import type { Db } from '../db.js';
import { randomId } from '../secrets.js';

// Delivery integrations (webhooks, bots, OAuth apps) and the calendar events of a connected calendar.

export interface IntegrationRow {
  id: string;
  user_id: string;
  provider: string;
  kind: string;
  label: string | null;
  enabled: number;
  secrets: string;
  notion_parent_id: string | null;
  zoho_module: string | null;
  zoho_parent_id: string | null;
  needs_reconnect: number;
  created_at: string;
}

export interface IntegrationChange {
  enabled?: boolean;
  notionParentId?: string;
  zoho?: { module: string; parentId: string };
}

export interface CalendarEvent {
  id: string;
  title: string;
  start: string;
  hangoutLink?: string;
}

export interface PlantedCalendar {
  connected: boolean;
  needsReconnect: boolean;
  events: Array<{ title: string; start: string; hangoutLink: string | null }>;
}

const CALENDAR = 'google-calendar';

export class IntegrationStore {
  constructor(private readonly db: Db) {}

  find(id: string, userId: string): IntegrationRow | null {
    return (this.db.prepare('SELECT * FROM integrations WHERE id = ? AND user_id = ?').get(id, userId) as IntegrationRow | undefined) ?? null;
  }

  /** Oldest first. */
  list(userId: string): IntegrationRow[] {
    return this.db.prepare('SELECT * FROM integrations WHERE user_id = ? ORDER BY created_at, rowid').all(userId) as IntegrationRow[];
  }

  add(userId: string, fields: { provider: string; kind: string; label: string | null; secrets: Record<string, string>; at: string }): IntegrationRow {
    const id = randomId('int');
    this.db
      .prepare('INSERT INTO integrations (id, user_id, provider, kind, label, secrets, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)')
      .run(id, userId, fields.provider, fields.kind, fields.label, JSON.stringify(fields.secrets), fields.at);
    return this.find(id, userId)!;
  }

  update(row: IntegrationRow, change: IntegrationChange): IntegrationRow {
    const columns: Array<[string, unknown]> = [];
    if (change.enabled !== undefined) columns.push(['enabled', change.enabled ? 1 : 0]);
    if (change.notionParentId !== undefined) columns.push(['notion_parent_id', change.notionParentId]);
    if (change.zoho !== undefined) columns.push(['zoho_module', change.zoho.module], ['zoho_parent_id', change.zoho.parentId]);
    if (columns.length > 0) {
      this.db
        .prepare(`UPDATE integrations SET ${columns.map(([column]) => `${column} = ?`).join(', ')} WHERE id = ?`)
        .run(...columns.map(([, value]) => value), row.id);
    }
    return this.find(row.id, row.user_id)!;
  }

  delete(id: string): void {
    this.db.prepare('DELETE FROM integrations WHERE id = ?').run(id);
  }

  /** Connects an OAuth app; connecting again switches an existing connection back on. */
  connectApp(userId: string, provider: string, at: string): void {
    const existing = this.db.prepare("SELECT id FROM integrations WHERE user_id = ? AND provider = ? AND kind = 'oauth'").get(userId, provider) as
      | { id: string }
      | undefined;
    if (existing) this.db.prepare('UPDATE integrations SET enabled = 1, needs_reconnect = 0 WHERE id = ?').run(existing.id);
    else this.add(userId, { provider, kind: 'oauth', label: null, secrets: {}, at });
  }

  /** The connected calendar, when there is one that is switched on. */
  calendar(userId: string): { needsReconnect: boolean } | null {
    const row = this.db
      .prepare("SELECT needs_reconnect FROM integrations WHERE user_id = ? AND provider = ? AND kind = 'oauth' AND enabled = 1")
      .get(userId, CALENDAR) as { needs_reconnect: number } | undefined;
    return row ? { needsReconnect: row.needs_reconnect === 1 } : null;
  }

  /** Events from `from` on, earliest first. */
  upcomingEvents(userId: string, from: string, max: number): CalendarEvent[] {
    const rows = this.db
      .prepare('SELECT id, title, start, hangout_link FROM calendar_events WHERE user_id = ? AND start >= ? ORDER BY start LIMIT ?')
      .all(userId, from, max) as Array<{ id: string; title: string; start: string; hangout_link: string | null }>;
    return rows.map((e) => ({ id: e.id, title: e.title, start: e.start, ...(e.hangout_link !== null ? { hangoutLink: e.hangout_link } : {}) }));
  }

  /** Replaces the account's calendar and its events (test fixtures). */
  plantCalendar(userId: string, calendar: PlantedCalendar, at: string): void {
    this.db.transaction(() => {
      this.db.prepare('DELETE FROM integrations WHERE user_id = ? AND provider = ?').run(userId, CALENDAR);
      this.db.prepare('DELETE FROM calendar_events WHERE user_id = ?').run(userId);
      if (!calendar.connected) return;
      this.db
        .prepare("INSERT INTO integrations (id, user_id, provider, kind, needs_reconnect, created_at) VALUES (?, ?, ?, 'oauth', ?, ?)")
        .run(randomId('int'), userId, CALENDAR, calendar.needsReconnect ? 1 : 0, at);
      const insert = this.db.prepare('INSERT INTO calendar_events (id, user_id, title, start, hangout_link) VALUES (?, ?, ?, ?, ?)');
      for (const event of calendar.events) insert.run(randomId('evt'), userId, event.title, event.start, event.hangoutLink);
    })();
  }
}
