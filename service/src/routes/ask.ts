import type { AskReply } from '@lumra/contracts';
import type { App } from '../app.js';
import { HttpError, Router, readJson, sendJson } from '../http.js';
import type { Message, Source } from '../stores/askStore.js';
import type { MeetingRow } from '../stores/meetingStore.js';
import { dayOf, keywords, matchMeetings } from '../wordMatch.js';

// "Ask Lumra" without a language model: the answer lists the meetings whose text holds the
// question's words, quoting the sentences that do, and says that this is all it is.

const MAX_QUESTION = 2000;
const MAX_HISTORY = 50;
const MAX_SOURCES = 5;
const TITLE_CHARS = 60;
const NOTHING_FOUND = 'None of your meetings mention that.';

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
    const found = app.ask.thread(id, userId);
    if (!found) throw new HttpError(404, 'That chat does not exist.');
    return found;
  };

  // Questions about the user's latest titled meetings; none for a vault without titles.
  router.add('GET', '/api/ask/suggestions', ({ res, userId }) => {
    const titles = app.meetings.latestTitles(userId, 3);
    sendJson(res, 200, { suggestions: titles.map((title) => `What was said in “${title.slice(0, 60)}”?`) });
  });

  router.add('GET', '/api/ask/threads', ({ res, userId }) => {
    sendJson(res, 200, { threads: app.ask.threads(userId) });
  });

  router.add('GET', '/api/ask/threads/:id', ({ res, params, userId }) => {
    const { id, title } = thread(params.id!, userId);
    sendJson(res, 200, { thread: { id, title, messages: app.ask.messages(id) } });
  });

  router.add('DELETE', '/api/ask/threads/:id', ({ res, params, userId }) => {
    app.ask.deleteThread(thread(params.id!, userId).id);
    sendJson(res, 200, { ok: true });
  });

  router.add('POST', '/api/ask', async ({ req, res, userId }) => {
    const body = await readJson(req);
    const question = typeof body.question === 'string' ? body.question.trim() : '';
    if (!question) throw new HttpError(400, 'Ask a question.');
    if (question.length > MAX_QUESTION) throw new HttpError(400, `Questions are at most ${MAX_QUESTION} characters.`);
    if (body.threadId !== undefined && body.threadId !== null && typeof body.threadId !== 'string') throw new HttpError(400, 'threadId must be text or null.');
    const history = parseHistory(body.history);
    const { answer, sources } = answerFrom(app.meetings.all(userId), question);
    const saved = app.ask.saveExchange(userId, {
      thread: typeof body.threadId === 'string' ? thread(body.threadId, userId) : null,
      newTitle: question.slice(0, TITLE_CHARS),
      history,
      question,
      answer,
      sources,
      at: app.clock.iso(),
    });
    sendJson(res, 200, { answer, sources, threadId: saved.id, title: saved.title } satisfies AskReply);
  });
}
