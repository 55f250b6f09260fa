import type { Db } from '../db.js';
import { randomId } from '../secrets.js';

// Ask Lumra's conversations: threads and their messages.

export interface Source {
  meetingId: string;
  title: string;
}

export interface Message {
  role: 'user' | 'assistant';
  content: string;
  sources?: Source[];
}

export interface Thread {
  id: string;
  title: string;
}

export class AskStore {
  constructor(private readonly db: Db) {}

  thread(id: string, userId: string): Thread | null {
    return (this.db.prepare('SELECT id, title FROM ask_threads WHERE id = ? AND user_id = ?').get(id, userId) as Thread | undefined) ?? null;
  }

  /** Most recently used first. */
  threads(userId: string): Array<Thread & { updatedAt: string }> {
    return this.db
      .prepare('SELECT id, title, updated_at AS updatedAt FROM ask_threads WHERE user_id = ? ORDER BY updated_at DESC, rowid DESC')
      .all(userId) as Array<Thread & { updatedAt: string }>;
  }

  messages(threadId: string): Message[] {
    const rows = this.db.prepare('SELECT role, content, sources FROM ask_messages WHERE thread_id = ? ORDER BY id').all(threadId) as Array<{
      role: 'user' | 'assistant';
      content: string;
      sources: string | null;
    }>;
    return rows.map((r) => ({ role: r.role, content: r.content, ...(r.sources ? { sources: JSON.parse(r.sources) as Source[] } : {}) }));
  }

  deleteThread(id: string): void {
    this.db.prepare('DELETE FROM ask_threads WHERE id = ?').run(id);
  }

  /**
   * Keeps one question and its answer: in the given thread, or in a new one titled `newTitle` that
   * first takes the earlier messages of a chat that began before it had a thread.
   */
  saveExchange(
    userId: string,
    exchange: { thread: Thread | null; newTitle: string; history: Message[]; question: string; answer: string; sources: Source[]; at: string },
  ): Thread {
    const addMessage = this.db.prepare('INSERT INTO ask_messages (thread_id, role, content, sources, created_at) VALUES (?, ?, ?, ?, ?)');
    return this.db.transaction(() => {
      let current = exchange.thread;
      if (!current) {
        current = { id: randomId('thr'), title: exchange.newTitle };
        this.db
          .prepare('INSERT INTO ask_threads (id, user_id, title, created_at, updated_at) VALUES (?, ?, ?, ?, ?)')
          .run(current.id, userId, current.title, exchange.at, exchange.at);
        for (const message of exchange.history) addMessage.run(current.id, message.role, message.content, null, exchange.at);
      }
      addMessage.run(current.id, 'user', exchange.question, null, exchange.at);
      addMessage.run(current.id, 'assistant', exchange.answer, JSON.stringify(exchange.sources), exchange.at);
      this.db.prepare('UPDATE ask_threads SET updated_at = ? WHERE id = ?').run(exchange.at, current.id);
      return current;
    })();
  }
}
