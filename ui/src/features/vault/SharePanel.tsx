import { useEffect, useState } from 'react';
import { CopyButton } from '../../components/CopyButton';
import { errorText } from '../../lib/errorText';
import { useLatestRequest } from '../../lib/latest';
import { createShare, getShare, revokeShare } from './api';

/** The meeting's read-only link: look it up, create it (with or without the transcript), copy, revoke. */
export function SharePanel({ meetingId }: { meetingId: string }) {
  const [url, setUrl] = useState<string | null>(null);
  const [checking, setChecking] = useState(true);
  const [includeTranscript, setIncludeTranscript] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const lookup = useLatestRequest();

  useEffect(() => {
    lookup.run((signal) => getShare(meetingId, signal), {
      done: (reply) => {
        if (typeof reply.url === 'string' && reply.url) setUrl(reply.url);
        if (typeof reply.includeTranscript === 'boolean') setIncludeTranscript(reply.includeTranscript);
      },
      settled: () => setChecking(false),
    });
  }, [lookup, meetingId]);

  const act = async (work: () => Promise<void>, fallback: string) => {
    setBusy(true);
    setError('');
    try {
      await work();
    } catch (err) {
      setError(errorText(err, fallback));
    } finally {
      setBusy(false);
    }
  };
  const create = () =>
    act(async () => {
      const reply = await createShare(meetingId, includeTranscript);
      if (typeof reply.url !== 'string' || !reply.url) throw new Error('');
      setUrl(reply.url);
    }, 'Could not create a link. Try again.');
  const revoke = () =>
    act(async () => {
      await revokeShare(meetingId);
      setUrl(null);
    }, 'Could not revoke the link. Try again.');

  return (
    <section className="tool-panel" aria-label="Share">
      {url ? (
        <>
          <p>Anyone with this link can view a read-only copy of this meeting.</p>
          <div className="tool-panel__row">
            <input className="input" aria-label="Share link" readOnly value={url} onFocus={(e) => e.currentTarget.select()} />
            <CopyButton text={url} label="Copy link" />
            <button type="button" className="button button--ghost" disabled={busy} onClick={() => void revoke()}>
              {busy ? 'Revoking…' : 'Revoke link'}
            </button>
          </div>
        </>
      ) : checking ? (
        <p className="meeting__muted" role="status">
          Creating share link…
        </p>
      ) : (
        <div className="tool-panel__row">
          <label className="tool-panel__check">
            <input type="checkbox" checked={includeTranscript} onChange={(e) => setIncludeTranscript(e.target.checked)} />
            Include full transcript in the shared view
          </label>
          <button type="button" className="button button--primary" disabled={busy} onClick={() => void create()}>
            {busy ? 'Creating…' : 'Create share link'}
          </button>
        </div>
      )}
      {error && (
        <p className="meeting__error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
