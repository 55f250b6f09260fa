import type { Db } from '../db.js';
import { randomId } from '../secrets.js';

// What the stand-in would have sent (e-mails, integration tests): kept here instead of sent.

export interface OutboxEntry {
  meetingId?: string | null;
  integrationId?: string | null;
  channel: string;
  recipients: string[];
  subject: string;
  body: string;
  at: string;
}

export interface OutboxMessage {
  id: string;
  meetingId: string | null;
  integrationId: string | null;
  channel: string;
  to: string[];
  subject: string;
  body: string;
  createdAt: string;
}

export class OutboxStore {
  constructor(private readonly db: Db) {}

  add(userId: string, entry: OutboxEntry): string {
    const id = randomId('out');
    this.db
      .prepare(
        'INSERT INTO outbox (id, user_id, meeting_id, integration_id, channel, recipients, subject, body, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
      )
      .run(id, userId, entry.meetingId ?? null, entry.integrationId ?? null, entry.channel, JSON.stringify(entry.recipients), entry.subject, entry.body, entry.at);
    return id;
  }

  /** Oldest first. */
  list(userId: string): OutboxMessage[] {
    const rows = this.db
      .prepare('SELECT id, meeting_id, integration_id, channel, recipients, subject, body, created_at FROM outbox WHERE user_id = ? ORDER BY created_at, rowid')
      .all(userId) as Array<Record<string, string | null>>;
    return rows.map((r) => ({
      id: r.id!,
      meetingId: r.meeting_id ?? null,
      integrationId: r.integration_id ?? null,
      channel: r.channel!,
      to: JSON.parse(r.recipients ?? '[]') as string[],
      subject: r.subject!,
      body: r.body!,
      createdAt: r.created_at!,
    }));
  }
}
