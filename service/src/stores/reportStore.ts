import type { Db } from '../db.js';
import { randomId } from '../secrets.js';

// Saved cross-meeting reports.

export interface SavedReport {
  id: string;
  title: string;
  scope: string;
  report: unknown;
  sources: unknown;
  createdAt: string;
}

export class ReportStore {
  constructor(private readonly db: Db) {}

  save(userId: string, report: { title: string; scope: string; report: unknown; sources: unknown; at: string }): string {
    const id = randomId('rpt');
    this.db
      .prepare('INSERT INTO reports (id, user_id, title, scope, report, sources, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)')
      .run(id, userId, report.title, report.scope, JSON.stringify(report.report), JSON.stringify(report.sources), report.at);
    return id;
  }

  /** Newest first. */
  list(userId: string): Array<{ id: string; title: string; scope: string }> {
    return this.db.prepare('SELECT id, title, scope FROM reports WHERE user_id = ? ORDER BY created_at DESC, rowid DESC').all(userId) as Array<{
      id: string;
      title: string;
      scope: string;
    }>;
  }

  find(id: string, userId: string): SavedReport | null {
    const row = this.db.prepare('SELECT * FROM reports WHERE id = ? AND user_id = ?').get(id, userId) as
      | { id: string; title: string; scope: string; report: string; sources: string; created_at: string }
      | undefined;
    if (!row) return null;
    return { id: row.id, title: row.title, scope: row.scope, report: JSON.parse(row.report), sources: JSON.parse(row.sources), createdAt: row.created_at };
  }

  /** False when the user has no such report. */
  delete(id: string, userId: string): boolean {
    return this.db.prepare('DELETE FROM reports WHERE id = ? AND user_id = ?').run(id, userId).changes > 0;
  }
}
