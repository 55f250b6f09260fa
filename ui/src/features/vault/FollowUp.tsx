import { useEffect, useState } from 'react';
import { CopyButton } from '../../components/CopyButton';
import { Icon } from '../../components/Icon';
import { errorText } from '../../lib/errorText';
import { STORAGE_KEYS, localStore } from '../../lib/storage';
import { sendByEmail, type DraftChannel, type Summary } from './api';
import { formatDraft, mailLink } from './formatDraft';

const CHANNELS: Array<{ id: DraftChannel; label: string }> = [
  { id: 'email', label: 'Email' },
  { id: 'whatsapp', label: 'WhatsApp' },
  { id: 'slack', label: 'Slack' },
];

export const SENT_ROW_CLOSE_MS = 1500;

/** The addresses typed in the send row: split at commas and white space, blanks dropped, in order. */
export function recipientsOf(text: string): string[] {
  return text.split(/[\s,]+/).filter(Boolean);
}

/** WhatsApp's public click-to-chat address; without a number WhatsApp lets the user pick the contact. */
export function whatsappLink(message: string, number: string | null): string {
  const digits = (number ?? '').replace(/\D/g, '');
  return `https://wa.me/${digits}?text=${encodeURIComponent(message)}`;
}

/** "Share follow-up": one tab per written draft, each with its channel's ways out. */
export function FollowUp({ meetingId, drafts }: { meetingId: string; drafts: Summary['followupDrafts'] }) {
  const available = CHANNELS.filter((c) => drafts?.[c.id]?.trim());
  const [chosen, setChosen] = useState<DraftChannel>('email');
  const [sending, setSending] = useState(false);
  if (available.length === 0) return null;
  const channel = available.some((c) => c.id === chosen) ? chosen : available[0]!.id;
  const draft = formatDraft(drafts?.[channel], channel);

  return (
    <section className="meeting__section" aria-labelledby="followup-heading">
      <h3 id="followup-heading">Share follow-up</h3>
      <div className="followup__tabs" role="tablist" aria-label="Follow-up channel">
        {available.map((c) => (
          <button key={c.id} type="button" role="tab" aria-selected={c.id === channel} onClick={() => setChosen(c.id)}>
            {c.label}
          </button>
        ))}
      </div>
      <pre className="followup__draft" role="tabpanel" dir="auto">
        {draft}
      </pre>
      <div className="followup__actions">
        {channel === 'whatsapp' && (
          <a className="button button--ghost" href={whatsappLink(draft, localStore.get(STORAGE_KEYS.whatsapp))} target="_blank" rel="noreferrer">
            <Icon name="whatsapp" size={16} />
            Share to WhatsApp
          </a>
        )}
        {channel === 'email' && (
          <>
            <a className="button button--ghost" href={mailLink(draft)}>
              <Icon name="mail" size={16} />
              Open in email
            </a>
            <CopyButton text={draft} label="Copy email draft" />
            <button type="button" className="button button--ghost" aria-expanded={sending} onClick={() => setSending((s) => !s)}>
              <Icon name="send" size={16} />
              Send via Lumra
            </button>
          </>
        )}
        {channel === 'slack' && <CopyButton text={draft} label="Copy for Slack" icon="slack" />}
      </div>
      {channel === 'email' && sending && <SendRow meetingId={meetingId} onClose={() => setSending(false)} />}
    </section>
  );
}

function SendRow({ meetingId, onClose }: { meetingId: string; onClose: () => void }) {
  const [to, setTo] = useState('');
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ text: string; ok: boolean } | null>(null);

  useEffect(() => {
    if (!message?.ok) return;
    const timer = window.setTimeout(onClose, SENT_ROW_CLOSE_MS);
    return () => window.clearTimeout(timer);
  }, [message, onClose]);

  const send = async () => {
    const list = recipientsOf(to);
    if (list.length === 0) {
      setMessage({ text: 'Enter at least one email address.', ok: false });
      return;
    }
    setBusy(true);
    setMessage(null);
    try {
      await sendByEmail(meetingId, list);
      setTo('');
      setMessage({ text: 'Sent!', ok: true });
    } catch (err) {
      setMessage({ text: errorText(err, 'Failed to send.'), ok: false });
    } finally {
      setBusy(false);
    }
  };

  return (
    <form
      className="followup__send"
      onSubmit={(e) => {
        e.preventDefault();
        void send();
      }}
    >
      <input className="input" aria-label="Recipient emails, comma-separated" placeholder="Recipient emails, comma-separated" value={to} onChange={(e) => setTo(e.target.value)} />
      <button type="submit" className="button button--primary" disabled={busy}>
        {busy ? 'Sending…' : 'Send'}
      </button>
      {message && (
        <p className={message.ok ? 'followup__sent' : 'meeting__error'} role={message.ok ? 'status' : 'alert'}>
          {message.text}
        </p>
      )}
    </form>
  );
}
