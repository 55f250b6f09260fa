import { useCallback, useEffect, useRef, useState } from 'react';
import { EmptyState } from '../../components/EmptyState';
import { Icon } from '../../components/Icon';
import { PlaceholderCards } from '../../components/PlaceholderCards';
import { errorText } from '../../lib/errorText';
import type { Go } from '../../lib/navigation';
import { NetworkError } from '../../lib/serviceClient';
import { usePolling } from '../../lib/usePolling';
import { useResource } from '../../lib/useResource';
import { createNote, loadMeeting, type MeetingDetail as Detail } from './api';
import { useBrowserUpload } from './browserUpload';
import { MeetingDetail, bodyState } from './MeetingDetail';
import { NewMenu } from './NewMenu';
import { UploadDialog } from './UploadDialog';
import { MeetingGrid } from './MeetingGrid';
import { useMeetingList } from './useMeetingList';
import './vault.css';

export const SEARCH_DELAY_MS = 300;
export const POLL_MS = 15_000;
/** An open meeting still being processed is looked at again this often. */
export const DETAIL_POLL_MS = 5_000;

const finished = (status: string) => status === 'ready' || status === 'failed';

export const DETAIL_TEXTS = {
  notFound: "This meeting couldn't be found. It may have been deleted.",
  offline: "Couldn't load this meeting. Check your connection and try again.",
};

interface MeetingVaultProps {
  go: Go;
  /** The meeting named in the address; it opens whenever it changes. */
  meeting: string | null;
  /** The position named in the address, for that meeting's recording. */
  position: number | null;
}

export function MeetingVault({ go, meeting: openId, position }: MeetingVaultProps) {
  const list = useMeetingList();
  const [search, setSearch] = useState('');
  const [creating, setCreating] = useState(false);
  const [noteError, setNoteError] = useState('');
  // A note just made opens in the editor, once: later visits open it as usual.
  const [newNote, setNewNote] = useState<string | null>(null);
  const typed = useRef(false);

  const open = useCallback((id: string) => go('vault', { meeting: id }), [go]);
  const upload = useBrowserUpload((id) => {
    list.load(list.query);
    open(id);
  });

  // Every keystroke restarts the timer, so only the last text of a burst is searched.
  const { load } = list;
  useEffect(() => {
    if (!typed.current) return;
    const timer = window.setTimeout(() => load(search), SEARCH_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [search, load]);

  usePolling(list.refresh, POLL_MS, list.meetings.some((m) => !finished(m.status)));

  const detail = useResource<Detail>(openId, (signal) => loadMeeting(openId!, signal));
  // Only while the view has nothing but the "still processing" line to show: a reload starts the view afresh.
  usePolling(detail.reload, DETAIL_POLL_MS, detail.data !== undefined && bodyState(detail.data) === 'processing');

  const blankNote = async () => {
    setCreating(true);
    setNoteError('');
    try {
      const id = await createNote();
      list.load(list.query);
      setNewNote(id);
      open(id);
    } catch (err) {
      setNoteError(errorText(err, 'Couldn’t create a note. Try again.'));
    } finally {
      setCreating(false);
    }
  };

  const editNew = detail.data !== undefined && detail.data.meeting.id === newNote;
  useEffect(() => {
    if (editNew) setNewNote(null);
  }, [editNew]);

  const alert = upload.error || noteError;

  if (openId) {
    return (
      <div className="vault">
        <button type="button" className="link-button vault__back" onClick={() => go('vault')}>
          <Icon name="chevronLeft" size={18} />
          Back to vault
        </button>
        {detail.data ? (
          <MeetingDetail
            key={detailKey(detail.data)}
            detail={detail.data}
            position={position}
            startEditing={editNew}
            onChanged={list.refresh}
            onDeleted={() => {
              list.load(list.query);
              go('vault');
            }}
          />
        ) : detail.error ? (
          <EmptyState title="Meeting unavailable" icon="vault" tone="warning">
            {detail.error instanceof NetworkError ? DETAIL_TEXTS.offline : errorText(detail.error, DETAIL_TEXTS.notFound)}
          </EmptyState>
        ) : (
          <PlaceholderCards count={3} layout="rows" label="Loading meeting…" />
        )}
      </div>
    );
  }

  return (
    <div className="vault">
      <div className="vault__bar">
        <NewMenu busyText={creating ? 'Creating…' : upload.progress} onBlankNote={() => void blankNote()} onFile={upload.choose} />
        <label className="vault__search">
          <Icon name="search" size={18} />
          <span className="visually-hidden">Search meetings</span>
          <input dir="auto"
            className="input"
            type="search"
            placeholder="Search meetings…"
            value={search}
            onChange={(e) => {
              typed.current = true;
              setSearch(e.target.value);
            }}
          />
        </label>
      </div>
      {alert && (
        <p className="vault__alert" role="alert">
          {alert}
        </p>
      )}
      {list.error && (
        <p className="vault__alert" role="alert">
          {list.error}{' '}
          <button type="button" className="link-button" onClick={() => list.load(list.query)}>
            Try again
          </button>
        </p>
      )}
      <MeetingGrid list={list} onOpen={open} />
      <UploadDialog upload={upload} />
    </div>
  );
}

// Each detail that arrives (another meeting, or the same one loaded again) starts a fresh view.
const detailKeys = new WeakMap<Detail, number>();
let nextDetailKey = 0;
function detailKey(detail: Detail): number {
  let key = detailKeys.get(detail);
  if (key === undefined) {
    key = ++nextDetailKey;
    detailKeys.set(detail, key);
  }
  return key;
}
