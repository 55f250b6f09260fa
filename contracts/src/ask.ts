import * as z from 'zod/mini';
import { listOf, nonEmptyOrNull, nonEmptyText, optionalText, text } from './reading.js';

// Ask Lumra: answers, the saved conversations (threads) and suggested questions.

export const Source = z.object({
  meetingId: nonEmptyText,
  title: z.pipe(text, z.transform((title) => title || 'Untitled meeting')),
});
export type Source = z.output<typeof Source>;

export const ChatRole = z.enum(['user', 'assistant']);

export const ChatMessage = z.object({
  role: z.catch(ChatRole, 'assistant'),
  content: text,
  sources: z.optional(listOf(Source)),
});
export type ChatMessage = z.output<typeof ChatMessage>;

export const ThreadEntry = z.object({ id: nonEmptyText, title: text });
export type ThreadEntry = z.output<typeof ThreadEntry>;

export const Suggestions = z.object({
  suggestions: z._default(listOf(z.string().check(z.refine((s) => s.trim() !== ''))), []),
});
export const Threads = z.object({ threads: z._default(listOf(z.extend(ThreadEntry, { updatedAt: optionalText })), []) });
export const Thread = z.object({ thread: z.object({ id: text, title: text, messages: z.array(z.unknown()) }) });

export interface AskRequest {
  question: string;
  /** Only for a chat the service does not hold yet. */
  history?: Array<Pick<ChatMessage, 'role' | 'content'>>;
  threadId: string | null;
}

export const AskReply = z.object({
  answer: text,
  sources: z._default(listOf(Source), []),
  threadId: z._default(nonEmptyOrNull, null),
  title: z._default(nonEmptyOrNull, null),
});
export type AskReply = z.output<typeof AskReply>;
