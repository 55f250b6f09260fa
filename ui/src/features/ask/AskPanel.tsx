import { useEffect, useEffectEvent, useRef, useState, type FormEvent } from 'react';
import { HistorySidebar } from '../../components/HistorySidebar';
import { Icon } from '../../components/Icon';
import { errorText } from '../../lib/errorText';
import { useLatestRequest } from '../../lib/latest';
import type { Go } from '../../lib/navigation';
import { REDUCED_MOTION, useMediaQuery } from '../../lib/useMediaQuery';
import { useSavedHistory } from '../../lib/useSavedHistory';
import { ask, deleteThread, loadSuggestions, loadThread, loadThreads, type ChatMessage } from './api';
import '../../components/components.css';
import './ask.css';

export const DEFAULT_SUGGESTIONS = ['What did I commit to this week?', 'Summarize my most recent meeting.', 'List every open action item assigned to me'];

const ASK_FAILED = 'Something went wrong. Try again.';
const NETWORK_FAILED = 'Network error. Try again.';
const OPEN_FAILED = "Couldn't open that chat.";

interface AskPanelProps {
  go: Go;
  /** The user's avatar letter, shown beside their questions. */
  initial: string;
}

export function AskPanel({ go, initial }: AskPanelProps) {
  const [messages, setMessages] = useState<ChatMessage[]>([]);
  const [input, setInput] = useState('');
  const [asking, setAsking] = useState(false);
  const [error, setError] = useState('');
  const [suggestions, setSuggestions] = useState(DEFAULT_SUGGESTIONS);
  const suggestionsRequest = useLatestRequest();
  // Counts the conversations shown: an answer that arrives after the user opened another chat or
  // started a new one belongs to the conversation it was asked in, not to the one on screen.
  const conversation = useRef(0);
  const chats = useSavedHistory({
    list: loadThreads,
    load: loadThread,
    discard: deleteThread,
    onLeave: () => {
      conversation.current += 1;
      setMessages([]);
      setError('');
      setAsking(false);
    },
    onNew: () => setInput(''),
    onOpened: setMessages,
    onOpenFailed: () => setError(OPEN_FAILED),
  });
  const { saved: threads, activeId, setActiveId } = chats;
  const busy = asking || chats.opening;
  const end = useRef<HTMLDivElement>(null);
  const reducedMotion = useMediaQuery(REDUCED_MOTION);

  useEffect(() => {
    void suggestionsRequest.run(loadSuggestions, { done: (list) => list.length > 0 && setSuggestions(list) });
  }, [suggestionsRequest]);

  const scrollToEnd = useEffectEvent(() => {
    end.current?.scrollIntoView?.({ behavior: reducedMotion ? 'auto' : 'smooth', block: 'end' });
  });
  useEffect(() => {
    scrollToEnd();
  }, [messages, busy]);

  const askQuestion = async (raw: string) => {
    const question = raw.trim();
    if (!question || busy) return;
    setError('');
    setInput('');
    const startedNew = activeId === null;
    const history = startedNew ? messages.map(({ role, content }) => ({ role, content })) : [];
    const asked = conversation.current;
    const stillHere = () => conversation.current === asked;
    setMessages((list) => [...list, { role: 'user', content: question }]);
    setAsking(true);
    try {
      const reply = await ask({ question, ...(history.length > 0 ? { history } : {}), threadId: activeId });
      if (stillHere()) {
        setMessages((list) => [...list, { role: 'assistant', content: reply.answer, sources: reply.sources }]);
        if (reply.threadId) setActiveId(reply.threadId);
      }
      // The thread is saved either way; the history shows it even when the user has moved on.
      const { threadId, title } = reply;
      if (threadId && startedNew && title) threads.putFirst({ id: threadId, title });
      else if (threadId) threads.reload();
    } catch (err) {
      if (stillHere()) setError(errorText(err, ASK_FAILED, { network: NETWORK_FAILED }));
    }
    if (stillHere()) setAsking(false);
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    void askQuestion(input);
  };

  return (
    <div className="ask">
      <HistorySidebar
        items={threads.items}
        newLabel="New chat"
        emptyText="No saved chats yet."
        {...chats.sidebar}
      />
      <section className="ask__chat" aria-label="Conversation">
        <div className="ask__scroll">
          {messages.length === 0 && !busy && (
            <div className="ask__welcome rise-in">
              <span className="ask__welcome-mark" aria-hidden="true">
                <Icon name="sparkle" size={26} />
              </span>
              <h2>Ask anything about your meetings</h2>
              <p>Lumra answers from your own meeting summaries and transcripts — across your whole vault.</p>
            </div>
          )}
          <ol className="ask__messages">
            {messages.map((message, i) => (
              <li key={i} className="message" data-role={message.role}>
                <span className="avatar message__avatar" aria-hidden="true">
                  {message.role === 'user' ? initial : <Icon name="sparkle" size={18} />}
                </span>
                <div className="message__body">
                  <p className="message__text" dir="auto">
                    {message.content}
                  </p>
                  {message.sources && message.sources.length > 0 && (
                    <ul className="chip-list" aria-label="Sources">
                      {message.sources.map((source) => (
                        <li key={source.meetingId}>
                          <button type="button" className="source-chip" onClick={() => go('vault', { meeting: source.meetingId })}>
                            <Icon name="vault" size={14} />
                            <bdi>{source.title}</bdi>
                          </button>
                        </li>
                      ))}
                    </ul>
                  )}
                </div>
              </li>
            ))}
          </ol>
          {busy && (
            <div className="message" data-role="assistant">
              <span className="avatar message__avatar" aria-hidden="true">
                <Icon name="sparkle" size={18} />
              </span>
              <span className="typing" role="status" aria-label="Lumra is answering">
                <span />
                <span />
                <span />
              </span>
            </div>
          )}
          {error && (
            <p className="ask__error" role="alert">
              {error}
            </p>
          )}
          <div ref={end} />
        </div>
        <div className="ask__composer">
          {messages.length === 0 && (
            <ul className="chip-list" aria-label="Suggestions">
              {suggestions.map((suggestion) => (
                <li key={suggestion}>
                  <button type="button" className="suggestion-chip" disabled={busy} onClick={() => void askQuestion(suggestion)}>
                    {suggestion}
                  </button>
                </li>
              ))}
            </ul>
          )}
          <form className="ask__form" onSubmit={submit}>
            <input dir="auto"
              className="input ask__input"
              aria-label="Question"
              placeholder="Ask about your meetings…"
              value={input}
              disabled={busy}
              onChange={(event) => setInput(event.target.value)}
            />
            <button type="submit" className="button button--primary ask__send" aria-label="Ask" title="Ask" disabled={busy || !input.trim()}>
              <Icon name="send" size={18} />
            </button>
          </form>
          <p className="ask__note">Answers come only from your own meetings.</p>
        </div>
      </section>
    </div>
  );
}
