import { useEffect, useMemo, useRef, useState } from 'react';
import { Badge, type BadgeTone } from '../../components/Badge';
import { Icon } from '../../components/Icon';
import { errorText } from '../../lib/errorText';
import { useLeaveGuard } from '../../lib/leaveGuard';
import { formatDate, formatDuration } from '../../lib/format';
import { deleteMeeting, saveMeeting, type MeetingDetail as Detail, type Segment } from './api';
import { ActionItems } from './ActionItems';
import { AudioPlayer } from './AudioPlayer';
import { ExportPanel } from './ExportPanel';
import { FollowUp } from './FollowUp';
import { InsightsColumn } from './InsightsColumn';
import { RegeneratePanel } from './RegeneratePanel';
import { UNTITLED } from './MeetingCard';
import { sanitizeSummaryHtml, withAutoDirection } from './sanitizeSummaryHtml';
import { SharePanel } from './SharePanel';
import { SummaryEditor, type SummaryEdit } from './SummaryEditor';
import { TranscriptEditor } from './TranscriptEditor';
import { TranscriptSection } from './TranscriptSection';
import { playingLine, usePlayer } from './usePlayer';

interface MeetingDetailProps {
  detail: Detail;
  /** The address's position for this meeting's recording, in milliseconds. */
  position: number | null;
  /** Something the list shows may have changed (a title, a tick): the vault refreshes its list. */
  onChanged: () => void;
  onDeleted: () => void;
  /** Open in the editor (a new note). */
  startEditing?: boolean;
}

type Panel = 'regenerate' | 'export' | 'share' | null;
type Editor = 'summary' | 'transcript' | null;

export const SAVE_FAILED = 'Couldn’t save your changes. Try again.';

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
export function MeetingDetail({ detail: initial, position, onChanged, onDeleted, startEditing = false }: MeetingDetailProps) {
  const [detail, setDetail] = useState(initial);
  const title = useRef<HTMLHeadingElement>(null);
  // Opened from a card (gone with the list) or from the address: focus starts at the meeting's title,
  // not at the top of the page. Focus that is somewhere still (a refreshed view) stays there.
  useEffect(() => {
    if (!document.activeElement || document.activeElement === document.body) title.current?.focus({ preventScroll: true });
  }, []);
  const [transcriptShown, setTranscriptShown] = useState(false);
  const [panel, setPanel] = useState<Panel>(null);
  const [editor, setEditor] = useState<Editor>(startEditing ? 'summary' : null);
  const [dirty, setDirty] = useState(false);
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState('');
  const player = usePlayer();
  const [seekedToStart, setSeekedToStart] = useState(false);
  const { meeting, summary } = detail;
  // The player re-renders this view several times a second; the summary is parsed only when it changes.
  const summaryHtml = summary?.summaryHtml?.trim() ? summary.summaryHtml : '';
  const cleanSummary = useMemo(() => (summaryHtml ? withAutoDirection(sanitizeSummaryHtml(summaryHtml)) : ''), [summaryHtml]);
  const state = bodyState(detail);
  const segments = detail.transcript?.segments ?? [];
  useLeaveGuard(editor !== null && dirty);

  // The address's position is applied once, as soon as the recording can play.
  const { ready } = player.state;
  const { seek } = player;
  useEffect(() => {
    if (!ready || seekedToStart || position === null || !meeting.hasAudio) return;
    setSeekedToStart(true);
    seek(position / 1000);
  }, [ready, seekedToStart, position, meeting.hasAudio, seek]);

  const closeEditor = () => {
    setEditor(null);
    setDirty(false);
    setSaveError('');
  };
  const save = async (change: SummaryEdit | { transcript: { segments: Segment[] } }) => {
    setSaving(true);
    setSaveError('');
    try {
      const reply = await saveMeeting(meeting.id, change);
      setDetail((d) => {
        if ('transcript' in change) return { ...d, transcript: reply.transcript ?? change.transcript, insights: reply.insights ?? d.insights };
        return { ...d, meeting: { ...d.meeting, title: change.title }, summary: reply.summary ?? { ...d.summary, ...change.summary } };
      });
      closeEditor();
      onChanged();
    } catch (err) {
      setSaveError(errorText(err, SAVE_FAILED));
    } finally {
      setSaving(false);
    }
  };
  const tool = (id: Exclude<Panel, null>, label: string) => (
    <button type="button" className="button button--ghost" aria-expanded={panel === id} onClick={() => setPanel((p) => (p === id ? null : id))}>
      {label}
    </button>
  );
  const meta = [formatDate(meeting.createdAt), meeting.platform || meeting.source || '', formatDuration(meeting.durationSeconds)].filter(Boolean);

  return (
    <article className="meeting" aria-labelledby="meeting-title">
      <header className="meeting__header">
        <div className="meeting__heading">
          <h2 id="meeting-title" className="meeting__title" dir="auto" tabIndex={-1} ref={title}>
            {meeting.title || UNTITLED}
          </h2>
          <p className="meeting__meta">
            {meta.map((part) => (
              <span key={part} className="meeting__meta-part" dir="auto">
                {part}
              </span>
            ))}
            {summary?.sentiment && <Badge tone={sentimentTone(summary.sentiment)}>{summary.sentiment}</Badge>}
          </p>
        </div>
        <div className="meeting__tools" role="toolbar" aria-label="Meeting tools">
          {state === 'normal' && editor !== 'summary' && (
            <>
              <button type="button" className="button button--ghost" onClick={() => setEditor('summary')}>
                <Icon name="edit" size={16} />
                Edit
              </button>
              {segments.length > 0 && tool('regenerate', 'Regenerate')}
              {tool('export', 'Export')}
              {tool('share', 'Share')}
            </>
          )}
          {editor !== 'summary' && <DeleteButton meetingId={meeting.id} onDeleted={onDeleted} />}
        </div>
      </header>

      {state === 'normal' && editor !== 'summary' && panel === 'regenerate' && (
        <RegeneratePanel
          meetingId={meeting.id}
          onSummary={(fresh) => {
            setDetail((d) => ({ ...d, summary: { ...d.summary, ...fresh } }));
            setPanel(null);
            onChanged();
          }}
        />
      )}
      {state === 'normal' && editor !== 'summary' && panel === 'export' && <ExportPanel detail={detail} />}
      {state === 'normal' && editor !== 'summary' && panel === 'share' && <SharePanel meetingId={meeting.id} />}
      {saveError && (
        <p className="meeting__error" role="alert">
          {saveError}
        </p>
      )}
      {state === 'normal' && editor === 'summary' && (
        <SummaryEditor detail={detail} saving={saving} onSave={(edit) => void save(edit)} onCancel={closeEditor} onDirty={setDirty} />
      )}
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
      {state === 'normal' && editor !== 'summary' && (
        <div className="meeting__columns">
          <div className="meeting__main">
            <section className="meeting__section" aria-labelledby="summary-heading">
              <h3 id="summary-heading">Summary</h3>
              {summaryHtml ? (
                <div className="summary-html" dangerouslySetInnerHTML={{ __html: cleanSummary }} />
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
            {meeting.hasAudio && (
              <section className="meeting__section" aria-labelledby="recording-heading">
                <h3 id="recording-heading">Recording</h3>
                <AudioPlayer path={`/api/meetings/${encodeURIComponent(meeting.id)}/audio`} player={player} fallbackSeconds={meeting.durationSeconds} downloadName={meeting.title} />
                {segments.length > 0 && <p className="meeting__muted">Tip: click any line in the transcript to jump to that moment.</p>}
              </section>
            )}
            {editor === 'transcript' ? (
              <TranscriptEditor segments={segments} saving={saving} onSave={(lines) => void save({ transcript: { segments: lines } })} onCancel={closeEditor} onDirty={setDirty} />
            ) : (
              <TranscriptSection
                segments={segments}
                shown={transcriptShown}
                onToggle={() => setTranscriptShown((s) => !s)}
                onEdit={() => setEditor('transcript')}
                playing={meeting.hasAudio ? playingLine(segments.map((s) => s.startMs), player.state.position * 1000) : -1}
                onLine={meeting.hasAudio ? (startMs) => player.seek(startMs / 1000) : undefined}
              />
            )}
          </div>
          <InsightsColumn
            detail={detail}
            onInsights={(insights) => setDetail((d) => ({ ...d, insights }))}
            onChapter={(startMs) => {
              if (meeting.hasAudio) player.seek(startMs / 1000);
              setTranscriptShown(true);
            }}
            onPlay={meeting.hasAudio ? (moment) => player.playRange(moment.startMs, moment.endMs) : undefined}
          />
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
