import {
  AskReply as AskReplySchema,
  ChatMessage as ChatMessageSchema,
  Suggestions,
  Thread,
  Threads,
  listOf,
  read,
  type AskReply,
  type AskRequest,
  type ChatMessage,
  type Source,
  type ThreadEntry,
} from '@lumra/contracts';
import { api, apiPath } from '../../lib/serviceClient';

// Ask Lumra's endpoints: the answers, the saved conversations (threads) and the suggested questions.
// Replies are read as the contract reads them: anything missing or of the wrong shape counts as empty.

export type { AskReply, AskRequest, ChatMessage, Source, ThreadEntry };

/** The service's suggested questions; empty when it has none. */
export async function loadSuggestions(signal: AbortSignal): Promise<string[]> {
  return read(Suggestions, await api.get('/api/ask/suggestions', { signal }))?.suggestions ?? [];
}

export async function loadThreads(signal: AbortSignal): Promise<ThreadEntry[]> {
  const threads = read(Threads, await api.get('/api/ask/threads', { signal }))?.threads ?? [];
  return threads.map(({ id, title }) => ({ id, title }));
}

const messagesOf = listOf(ChatMessageSchema);

/** A thread's messages; null when the reply holds none. Only answers carry sources. */
export async function loadThread(id: string, signal: AbortSignal): Promise<ChatMessage[] | null> {
  const thread = read(Thread, await api.get(apiPath`/api/ask/threads/${id}`, { signal }))?.thread;
  if (!thread) return null;
  return messagesOf.parse(thread.messages).map((m) => (m.role === 'user' ? { role: m.role, content: m.content } : { ...m, sources: m.sources ?? [] }));
}

export const deleteThread = (id: string) => api.del(apiPath`/api/ask/threads/${id}`);

export async function ask(request: AskRequest): Promise<AskReply> {
  return read(AskReplySchema, await api.post('/api/ask', request)) ?? { answer: '', sources: [], threadId: null, title: null };
}
