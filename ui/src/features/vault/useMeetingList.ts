import { useEffect, useMemo, useRef, useState } from 'react';
import { errorText } from '../../lib/errorText';
import { useLatestRequest } from '../../lib/latest';
import { LARGEST_REFRESH, PAGE_SIZE, listMeetings, type MeetingListItem } from './api';

// The vault's list: a first page per search text, further pages appended, and refreshes that
// replace what is loaded. Load, refresh and the next page write the same list, so they share one
// LatestRequest: a newer search drops an older one's reply, and a load or refresh cancels a page
// append in flight. A page is not started while a load or refresh runs (it would append to a list
// about to be replaced). A failure keeps the last list and says so.

type Busy = 'load' | 'refresh' | 'page' | null;

export interface MeetingList {
  meetings: MeetingListItem[];
  /** The search text of the list shown (or being loaded). */
  query: string;
  /** No reply has landed yet for the current search: show placeholders, not an empty state. */
  loading: boolean;
  loadingMore: boolean;
  hasMore: boolean;
  /** The last failure's text, until a load works. */
  error: string;
  load: (query: string) => void;
  refresh: () => void;
  nextPage: () => void;
}

const LIST_FAILED = 'Couldn’t load your meetings.';
const LIST_OFFLINE = 'Couldn’t reach Lumra. Check your connection and try again.';

export function useMeetingList(): MeetingList {
  const latest = useLatestRequest();
  const [meetings, setMeetings] = useState<MeetingListItem[]>([]);
  const [query, setQuery] = useState('');
  const [loaded, setLoaded] = useState(false);
  const [busy, setBusyState] = useState<Busy>(null);
  const [hasMore, setHasMoreState] = useState(false);
  const [error, setError] = useState('');
  // Scrolling fires faster than renders: the checks read these, not state.
  const live = useRef({ busy: null as Busy, count: 0, hasMore: false, query: '' });

  const { load, refresh, nextPage } = useMemo(() => {
    const setBusy = (value: Busy) => {
      live.current.busy = value;
      setBusyState(value);
    };
    const setHasMore = (value: boolean) => {
      live.current.hasMore = value;
      setHasMoreState(value);
    };
    const failed = (err: unknown) => {
      setLoaded(true);
      setError(errorText(err, LIST_FAILED, { network: LIST_OFFLINE }));
    };
    const replace = (list: MeetingListItem[], limit: number) => {
      live.current.count = list.length;
      setMeetings(list);
      setHasMore(list.length === limit);
      setLoaded(true);
      setError('');
    };
    const settled = () => setBusy(null);

    return {
      load(text: string) {
        live.current.query = text;
        setQuery(text);
        setLoaded(false);
        setBusy('load');
        void latest.run((signal) => listMeetings(PAGE_SIZE, 0, text, signal), { done: (list) => replace(list, PAGE_SIZE), failed, settled });
      },
      refresh() {
        if (live.current.busy === 'load') return;
        const limit = Math.min(LARGEST_REFRESH, Math.max(PAGE_SIZE, live.current.count));
        setBusy('refresh');
        void latest.run((signal) => listMeetings(limit, 0, live.current.query, signal), { done: (list) => replace(list, limit), failed, settled });
      },
      nextPage() {
        const state = live.current;
        if (state.busy !== null || !state.hasMore) return;
        setBusy('page');
        void latest.run((signal) => listMeetings(PAGE_SIZE, state.count, state.query, signal), {
          done: (page) => {
            state.count += page.length;
            setMeetings((list) => [...list, ...page]);
            setHasMore(page.length === PAGE_SIZE);
            setError('');
          },
          failed,
          settled,
        });
      },
    };
  }, [latest]);

  useEffect(() => load(''), [load]);

  return { meetings, query, loading: !loaded, loadingMore: busy === 'page', hasMore, error, load, refresh, nextPage };
}
