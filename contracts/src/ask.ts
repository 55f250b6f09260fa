import { z } from 'zod';
import { listOf, text } from './reading.js';

// Ask Lumra: answers, the saved conversations (threads) and suggested questions.

export const Source = z.object({ meetingId: z.string().min(1), title: text.transform((title) => title || 'Untitled meeting') });
export type Source = z.output<typeof Source>;

export const ChatRole = z.enum(['user', 'assistant']);

export const ChatMessage = z.object({
  role: ChatRole.catch('assistant'),
  content: text,
  sources: listOf(Source).optional(),
});
export type ChatMessage = z.output<typeof ChatMessage>;

export const ThreadEntry = z.object({ id: z.string().min(1), title: text });
export type ThreadEntry = z.output<typeof ThreadEntry>;

export const Suggestions = z.object({
  suggestions: listOf(z.string().refine((s) => s.trim() !== '')).default([]),
});
export const Threads = z.object({ threads: listOf(ThreadEntry.extend({ updatedAt: z.string().optional().catch(undefined) })).default([]) });
export const Thread = z.object({ thread: z.object({ id: text, title: text, messages: z.array(z.unknown()) }) });

export interface AskRequest {
  question: string;
  /** Only for a chat the service does not hold yet. */
  history?: Array<Pick<ChatMessage, 'role' | 'content'>>;
  threadId: string | null;
}

export const AskReply = z.object({
  answer: text,
  sources: listOf(Source).default([]),
  threadId: z.string().catch('').transform((id) => id || null).default(null),
  title: z.string().catch('').transform((title) => title || null).default(null),
});
export type AskReply = z.output<typeof AskReply>;
