import { useState } from 'react';
import { Badge, type BadgeTone } from '../../components/Badge';
import { Icon } from '../../components/Icon';
import { errorText } from '../../lib/errorText';
import { formatDate, formatDuration } from '../../lib/format';
import { deleteMeeting, type MeetingDetail as Detail } from './api';
import { ActionItems } from './ActionItems';
import { FollowUp } from './FollowUp';
import { InsightsColumn } from './InsightsColumn';
import { UNTITLED } from './MeetingCard';
import { sanitizeSummaryHtml } from './sanitizeSummaryHtml';
import { TranscriptSection } from './TranscriptSection';

interface MeetingDetailProps {
  detail: Detail;
  /** The address's position for this meeting's recording, in milliseconds. */
  position: number | null;
  /** Something the list shows may have changed (a title, a tick): the vault refreshes its list. */
  onChanged: () => void;
  onDeleted: () => void;
}

export function sentimentTone(sentiment: string | undefined): BadgeTone {
  if (sentiment === 'positive') return 'green';
  if (sentiment === 'negative') return 'red';
  if (sentiment === 'mixed') return 'saffron';
  return 'neutral';
}

/** What the body shows for the meeting's state. */
export function bodyState(detail: Detail): 'processing' | 'failed' | 'normal' {
  const { status } = detail.meeting;
  if (detail.summary) return 'normal';
  if (status === 'failed') return 'failed';
  return status === 'ready' ? 'normal' : 'processing';
}

/** One meeting: header with its tools, then what the service made of it. */
export function MeetingDetail({ detail: initial, onChanged, onDeleted }: MeetingDetailProps) {
  const [detail, setDetail] = useState(initial);
  const [transcriptShown, setTranscriptShown] = useState(false);
  const { meeting, summary } = detail;
  const state = bodyState(detail);
  const meta = [formatDate(meeting.createdAt), meeting.platform || meeting.source || '', formatDuration(meeting.durationSeconds)].filter(Boolean);

  return (
    <article className="meeting" aria-labelledby="meeting-title">
      <header className="meeting__header">
        <div className="meeting__heading">
          <h2 id="meeting-title" className="meeting__title">
            {meeting.title || UNTITLED}
          </h2>
          <p className="meeting__meta">
            {meta.map((part) => (
              <span key={part} className="meeting__meta-part">
                {part}
              </span>
            ))}
            {summary?.sentiment && <Badge tone={sentimentTone(summary.sentiment)}>{summary.sentiment}</Badge>}
          </p>
        </div>
        <div className="meeting__tools" role="toolbar" aria-label="Meeting tools">
          {/* The meeting's tools (edit, regenerate, export, share) go here, before Delete, for a ready meeting only. */}
          <DeleteButton meetingId={meeting.id} onDeleted={onDeleted} />
        </div>
      </header>

      {state === 'processing' && <p className="meeting__notice">This meeting is still {meeting.status}. Refresh in a moment.</p>}
      {state === 'failed' && (
        <div className="meeting__failed" role="alert">
          <Icon name="close" />
          <div>
            <h3>Processing failed</h3>
            <p>{meeting.failureReason || "We couldn't process this recording. Please try recording again."}</p>
          </div>
        </div>
      )}
      {state === 'normal' && (
        <div className="meeting__columns">
          <div className="meeting__main">
            <section className="meeting__section" aria-labelledby="summary-heading">
              <h3 id="summary-heading">Summary</h3>
              {summary?.summaryHtml?.trim() ? (
                <div className="summary-html" dangerouslySetInnerHTML={{ __html: sanitizeSummaryHtml(summary.summaryHtml) }} />
              ) : (
                <p className="meeting__muted">
                  No summary yet. Click <strong>Edit</strong> to write one.
                </p>
              )}
            </section>
            <ActionItems
              meetingId={meeting.id}
              items={summary?.actionItems ?? []}
              onItems={(update) => setDetail((d) => ({ ...d, summary: { ...d.summary, actionItems: update(d.summary?.actionItems ?? []) } }))}
              onChanged={onChanged}
            />
            <FollowUp meetingId={meeting.id} drafts={summary?.followupDrafts} />
            <TranscriptSection segments={detail.transcript?.segments ?? []} shown={transcriptShown} onToggle={() => setTranscriptShown((s) => !s)} />
          </div>
          <InsightsColumn detail={detail} onInsights={(insights) => setDetail((d) => ({ ...d, insights }))} onChapter={() => setTranscriptShown(true)} />
        </div>
      )}
    </article>
  );
}

function DeleteButton({ meetingId, onDeleted }: { meetingId: string; onDeleted: () => void }) {
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');

  const confirm = async () => {
    setBusy(true);
    setError('');
    try {
      await deleteMeeting(meetingId);
    } catch (err) {
      setBusy(false);
      setAsking(false);
      setError(errorText(err, 'Couldn’t delete this meeting. Try again.'));
      return;
    }
    onDeleted();
  };

  if (!asking) {
    return (
      <>
        {error && (
          <span className="meeting__tool-error" role="alert">
            {error}
          </span>
        )}
        <button type="button" className="button button--ghost" onClick={() => setAsking(true)}>
          <Icon name="trash" size={16} />
          Delete
        </button>
      </>
    );
  }
  return (
    <span className="meeting__confirm">
      <span>Delete?</span>
      <button type="button" className="button button--danger" disabled={busy} onClick={() => void confirm()}>
        {busy ? 'Deleting…' : 'Confirm'}
      </button>
      <button type="button" className="button button--ghost" disabled={busy} onClick={() => setAsking(false)}>
        Cancel
      </button>
    </span>
  );
}
