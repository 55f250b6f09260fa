import { api, apiPath } from '../../lib/serviceClient';

// Ask Lumra's endpoints: the answers, the saved conversations (threads) and the suggested questions.
// Replies are read defensively: anything missing or of the wrong shape counts as empty.

export interface Source {
  meetingId: string;
  title: string;
}

export interface ChatMessage {
  role: 'user' | 'assistant';
  content: string;
  sources?: Source[];
}

export interface ThreadEntry {
  id: string;
  title: string;
}

export interface AskRequest {
  question: string;
  /** Only for a chat the service does not hold yet. */
  history?: Array<Pick<ChatMessage, 'role' | 'content'>>;
  threadId: string | null;
}

export interface AskReply {
  answer: string;
  sources: Source[];
  threadId: string | null;
  title: string | null;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const record = (value: unknown): Record<string, unknown> => (value && typeof value === 'object' ? (value as Record<string, unknown>) : {});

function sourcesOf(value: unknown): Source[] {
  if (!Array.isArray(value)) return [];
  return value.map(record).filter((s) => text(s.meetingId)).map((s) => ({ meetingId: text(s.meetingId), title: text(s.title) || 'Untitled meeting' }));
}

function threadsOf(value: unknown): ThreadEntry[] {
  if (!Array.isArray(value)) return [];
  return value.map(record).filter((t) => text(t.id)).map((t) => ({ id: text(t.id), title: text(t.title) }));
}

/** The service's suggested questions; empty when it has none. */
export async function loadSuggestions(signal: AbortSignal): Promise<string[]> {
  const body = await api.get<{ suggestions?: unknown }>('/api/ask/suggestions', { signal });
  return Array.isArray(body.suggestions) ? body.suggestions.filter((s): s is string => typeof s === 'string' && s.trim() !== '') : [];
}

export async function loadThreads(signal: AbortSignal): Promise<ThreadEntry[]> {
  const body = await api.get<{ threads?: unknown }>('/api/ask/threads', { signal });
  return threadsOf(body.threads);
}

/** A thread's messages; null when the reply holds none. */
export async function loadThread(id: string, signal: AbortSignal): Promise<ChatMessage[] | null> {
  const body = await api.get<{ thread?: { messages?: unknown } }>(apiPath`/api/ask/threads/${id}`, { signal });
  const messages = body.thread?.messages;
  if (!Array.isArray(messages)) return null;
  return messages.map(record).map((m) => ({
    role: m.role === 'user' ? 'user' : 'assistant',
    content: text(m.content),
    ...(m.role === 'user' ? {} : { sources: sourcesOf(m.sources) }),
  }));
}

export const deleteThread = (id: string) => api.del(apiPath`/api/ask/threads/${id}`);

export async function ask(request: AskRequest): Promise<AskReply> {
  const body = await api.post<Record<string, unknown>>('/api/ask', request);
  return {
    answer: text(body.answer),
    sources: sourcesOf(body.sources),
    threadId: text(body.threadId) || null,
    title: text(body.title) || null,
  };
}
