import type { Db } from './db.js';
import { searchText, storedSummary, storedTranscript } from './meetingModel.js';
import { sha256Hex } from './secrets.js';

// Schema changes after the first version, in order: migration i brings user_version from i + 1 to
// i + 2. Never edit a migration that has shipped; add a new one.

function addColumns(db: Db, table: string, columns: string[]): void {
  const existing = new Set((db.prepare(`PRAGMA table_info(${table})`).all() as Array<{ name: string }>).map((c) => c.name));
  for (const column of columns) {
    const name = column.split(' ')[0]!;
    if (!existing.has(name)) db.exec(`ALTER TABLE ${table} ADD COLUMN ${column}`);
  }
}

/** Meetings get insights, language, a failure reason, searchable text and stored uploads; items get ids. */
function meetingsV2(db: Db): void {
  addColumns(db, 'meetings', [
    'insights TEXT',
    'failure_reason TEXT',
    'language TEXT',
    "search_text TEXT NOT NULL DEFAULT ''",
    'upload_file TEXT',
    'upload_content_type TEXT',
  ]);
  addColumns(db, 'upload_tokens', ['session_hash TEXT', 'upload_id TEXT']);
  db.exec(`
CREATE TABLE IF NOT EXISTS outbox (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  meeting_id TEXT,
  integration_id TEXT,
  channel TEXT NOT NULL,
  recipients TEXT NOT NULL,
  subject TEXT NOT NULL,
  body TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS shares (
  token_hash TEXT PRIMARY KEY,
  meeting_id TEXT NOT NULL UNIQUE REFERENCES meetings(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  token TEXT NOT NULL,
  include_transcript INTEGER NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS code_requests (
  email TEXT NOT NULL,
  purpose TEXT NOT NULL,
  kind TEXT NOT NULL,
  at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS code_requests_by_email ON code_requests (email, purpose, kind, at);
CREATE INDEX IF NOT EXISTS meetings_by_user ON meetings (user_id, created_at DESC, id DESC);
`);
  const rows = db.prepare('SELECT id, title, summary, transcript FROM meetings').all() as Array<{
    id: string;
    title: string | null;
    summary: string | null;
    transcript: string | null;
  }>;
  const update = db.prepare('UPDATE meetings SET summary = ?, search_text = ? WHERE id = ?');
  for (const row of rows) {
    const summary = storedSummary(row.summary);
    update.run(summary ? JSON.stringify(summary) : row.summary, searchText(row.title, summary, storedTranscript(row.transcript)), row.id);
  }
}

/** Ask threads and saved reports. */
function askAndReportsV3(db: Db): void {
  db.exec(`
CREATE TABLE IF NOT EXISTS ask_threads (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS ask_messages (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  thread_id TEXT NOT NULL REFERENCES ask_threads(id) ON DELETE CASCADE,
  role TEXT NOT NULL,
  content TEXT NOT NULL,
  sources TEXT,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS reports (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  scope TEXT NOT NULL,
  report TEXT NOT NULL,
  sources TEXT NOT NULL,
  created_at TEXT NOT NULL
);
`);
}

/** Delivery integrations and calendar events. */
function integrationsV4(db: Db): void {
  db.exec(`
CREATE TABLE IF NOT EXISTS integrations (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  provider TEXT NOT NULL,
  kind TEXT NOT NULL,
  label TEXT,
  enabled INTEGER NOT NULL DEFAULT 1,
  secrets TEXT NOT NULL DEFAULT '{}',
  notion_parent_id TEXT,
  zoho_module TEXT,
  zoho_parent_id TEXT,
  needs_reconnect INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS calendar_events (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  start TEXT NOT NULL,
  hangout_link TEXT
);
`);
}

/**
 * Sessions end after a time unused, so they remember when they were last used: the sessions open at
 * the upgrade count as used then. Wrong passwords are counted per address.
 */
function sessionUseAndPasswordGuessesV5(db: Db): void {
  addColumns(db, 'sessions', ['last_used_at INTEGER']);
  db.prepare('UPDATE sessions SET last_used_at = ? WHERE last_used_at IS NULL').run(Date.now());
  db.exec(`
CREATE TABLE IF NOT EXISTS password_failures (
  email TEXT NOT NULL,
  at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS password_failures_by_email ON password_failures (email, at);
`);
}

/**
 * Share links lose their token in clear: each keeps the token's hash (computed again here from the
 * token, so every link made so far keeps working) and, for links made from now on, the id the token is
 * signed from (see shareLinks.ts). Links made before have no id: the service can no longer show them.
 */
function shareTokensHashedV6(db: Db): void {
  const rows = db.prepare('SELECT meeting_id, user_id, token, include_transcript, created_at FROM shares').all() as Array<{
    meeting_id: string;
    user_id: string;
    token: string;
    include_transcript: number;
    created_at: string;
  }>;
  db.exec(`
DROP TABLE shares;
CREATE TABLE shares (
  token_hash TEXT PRIMARY KEY,
  meeting_id TEXT NOT NULL UNIQUE REFERENCES meetings(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  link_id TEXT,
  include_transcript INTEGER NOT NULL,
  created_at TEXT NOT NULL
);
`);
  const insert = db.prepare('INSERT INTO shares (token_hash, meeting_id, user_id, link_id, include_transcript, created_at) VALUES (?, ?, ?, NULL, ?, ?)');
  for (const row of rows) insert.run(sha256Hex(row.token), row.meeting_id, row.user_id, row.include_transcript, row.created_at);
}

/** Search text is read from summaries by a real HTML parser now: stored search text is made afresh. */
function searchTextParsedV7(db: Db): void {
  const rows = db.prepare('SELECT id, title, summary, transcript FROM meetings').all() as Array<{
    id: string;
    title: string | null;
    summary: string | null;
    transcript: string | null;
  }>;
  const update = db.prepare('UPDATE meetings SET search_text = ? WHERE id = ?');
  for (const row of rows) update.run(searchText(row.title, storedSummary(row.summary), storedTranscript(row.transcript)), row.id);
}

export const MIGRATIONS_AFTER_V1: Array<(db: Db) => void> = [
  meetingsV2,
  askAndReportsV3,
  integrationsV4,
  sessionUseAndPasswordGuessesV5,
  shareTokensHashedV6,
  searchTextParsedV7,
];
