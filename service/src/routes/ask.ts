import type { App } from '../app.js';
import { HttpError, Router, readJson, sendJson } from '../http.js';
import type { MeetingRow } from '../meetingStore.js';
import { randomId } from '../secrets.js';
import { dayOf, keywords, matchMeetings } from '../wordMatch.js';

// "Ask Lumra" without a language model: the answer lists the meetings whose text holds the
// question's words, quoting the sentences that do, and says that this is all it is.

const MAX_QUESTION = 2000;
const MAX_HISTORY = 50;
const MAX_SOURCES = 5;
const TITLE_CHARS = 60;
const NOTHING_FOUND = 'None of your meetings mention that.';

interface Source {
  meetingId: string;
  title: string;
}

interface Message {
  role: 'user' | 'assistant';
  content: string;
  sources?: Source[];
}

export function answerFrom(rows: MeetingRow[], question: string): { answer: string; sources: Source[] } {
  const words = keywords(question);
  const matches = matchMeetings(rows, words).slice(0, MAX_SOURCES);
  if (matches.length === 0) return { answer: NOTHING_FOUND, sources: [] };
  const found = [...new Set(matches.flatMap((m) => m.matched))];
  const lines = [`Local stand-in (no AI): these meetings mention ${found.map((w) => `“${w}”`).join(', ')}.`];
  for (const match of matches) {
    lines.push('', `${match.row.title ?? 'Untitled meeting'} (${dayOf(match.row.created_at)})`);
    lines.push(...match.quotes.map((quote) => `“${quote}”`));
  }
  const sources = matches.map((m) => ({ meetingId: m.row.id, title: m.row.title ?? 'Untitled meeting' }));
  return { answer: lines.join('\n'), sources };
}

function parseHistory(value: unknown): Message[] {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value) || value.length > MAX_HISTORY) throw new HttpError(400, `history must be a list of at most ${MAX_HISTORY} messages.`);
  return value.map((entry: unknown) => {
    const { role, content } = (entry ?? {}) as { role?: unknown; content?: unknown };
    if ((role !== 'user' && role !== 'assistant') || typeof content !== 'string' || content.length > 20_000) {
      throw new HttpError(400, 'Each history message needs a role (user or assistant) and its content.');
    }
    return { role, content };
  });
}

export function addAskRoutes(router: Router, app: App): void {
  const thread = (id: string, userId: string) => {
    const row = app.db.prepare('SELECT id, title FROM ask_threads WHERE id = ? AND user_id = ?').get(id, userId) as
      | { id: string; title: string }
      | undefined;
    if (!row) throw new HttpError(404, 'That chat does not exist.');
    return row;
  };
  const addMessage = app.db.prepare('INSERT INTO ask_messages (thread_id, role, content, sources, created_at) VALUES (?, ?, ?, ?, ?)');

  // Questions about the user's latest titled meetings; none for a vault without titles.
  router.add('GET', '/api/ask/suggestions', ({ res, userId }) => {
    const titles = app.db
      .prepare("SELECT title FROM meetings WHERE user_id = ? AND coalesce(trim(title), '') <> '' ORDER BY created_at DESC, id DESC LIMIT 3")
      .all(userId) as Array<{ title: string }>;
    sendJson(res, 200, { suggestions: titles.map(({ title }) => `What was said in “${title.slice(0, 60)}”?`) });
  });

  router.add('GET', '/api/ask/threads', ({ res, userId }) => {
    const threads = app.db
      .prepare('SELECT id, title, updated_at AS updatedAt FROM ask_threads WHERE user_id = ? ORDER BY updated_at DESC, rowid DESC')
      .all(userId);
    sendJson(res, 200, { threads });
  });

  router.add('GET', '/api/ask/threads/:id', ({ res, params, userId }) => {
    const { id, title } = thread(params.id!, userId);
    const rows = app.db.prepare('SELECT role, content, sources FROM ask_messages WHERE thread_id = ? ORDER BY id').all(id) as Array<{
      role: 'user' | 'assistant';
      content: string;
      sources: string | null;
    }>;
    const messages: Message[] = rows.map((r) => ({ role: r.role, content: r.content, ...(r.sources ? { sources: JSON.parse(r.sources) as Source[] } : {}) }));
    sendJson(res, 200, { thread: { id, title, messages } });
  });

  router.add('DELETE', '/api/ask/threads/:id', ({ res, params, userId }) => {
    app.db.prepare('DELETE FROM ask_threads WHERE id = ?').run(thread(params.id!, userId).id);
    sendJson(res, 200, { ok: true });
  });

  router.add('POST', '/api/ask', async ({ req, res, userId }) => {
    const body = await readJson(req);
    const question = typeof body.question === 'string' ? body.question.trim() : '';
    if (!question) throw new HttpError(400, 'Ask a question.');
    if (question.length > MAX_QUESTION) throw new HttpError(400, `Questions are at most ${MAX_QUESTION} characters.`);
    if (body.threadId !== undefined && body.threadId !== null && typeof body.threadId !== 'string') throw new HttpError(400, 'threadId must be text or null.');
    const history = parseHistory(body.history);
    const rows = app.db.prepare('SELECT * FROM meetings WHERE user_id = ?').all(userId) as MeetingRow[];
    const { answer, sources } = answerFrom(rows, question);
    const now = app.clock.iso();
    const saved = app.db.transaction(() => {
      let current: { id: string; title: string };
      if (typeof body.threadId === 'string') {
        current = thread(body.threadId, userId);
      } else {
        current = { id: randomId('thr'), title: question.slice(0, TITLE_CHARS) };
        app.db.prepare('INSERT INTO ask_threads (id, user_id, title, created_at, updated_at) VALUES (?, ?, ?, ?, ?)').run(current.id, userId, current.title, now, now);
        // A chat that began before it had a thread keeps its earlier messages.
        for (const message of history) addMessage.run(current.id, message.role, message.content, null, now);
      }
      addMessage.run(current.id, 'user', question, null, now);
      addMessage.run(current.id, 'assistant', answer, JSON.stringify(sources), now);
      app.db.prepare('UPDATE ask_threads SET updated_at = ? WHERE id = ?').run(now, current.id);
      return current;
    })();
    sendJson(res, 200, { answer, sources, threadId: saved.id, title: saved.title });
  });
}
