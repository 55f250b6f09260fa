import { useLayoutEffect, useState } from 'react';
import { EmptyState } from '../../components/EmptyState';
import { PlaceholderCards } from '../../components/PlaceholderCards';
import { useVirtualList } from '../../lib/useVirtualList';
import { MeetingCard } from './MeetingCard';
import type { MeetingList } from './useMeetingList';
import { useNearEnd } from './useNearEnd';

// The vault's cards in rows of as many columns as fit; only the rows near the view are rendered, so
// a year of meetings costs what a screenful does. Rows are measured, cards memoised on the meeting.

const CARD_MIN_WIDTH = 260;
const GAP = 12;
const ROW_GUESS = 122;

/** How many cards of at least CARD_MIN_WIDTH fit beside one another. */
export function columnsFor(width: number): number {
  return Math.max(1, Math.floor((width + GAP) / (CARD_MIN_WIDTH + GAP)));
}

function useColumns(node: HTMLElement | null): number {
  const [columns, setColumns] = useState(1);
  useLayoutEffect(() => {
    if (!node || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setColumns(columnsFor(node.clientWidth)));
    observer.observe(node);
    setColumns(columnsFor(node.clientWidth));
    return () => observer.disconnect();
  }, [node]);
  return columns;
}

export function MeetingGrid({ list, onOpen }: { list: MeetingList; onOpen: (id: string) => void }) {
  const [node, setNode] = useState<HTMLElement | null>(null);
  const columns = useColumns(node);
  const { meetings } = list;
  const rowCount = Math.ceil(meetings.length / columns);
  const virtual = useVirtualList({
    count: rowCount,
    estimateSize: () => ROW_GUESS,
    getItemKey: (row) => meetings[row * columns]?.id ?? row,
  });
  const sentinel = useNearEnd(list.nextPage, meetings.length);
  const attachList = (el: HTMLElement | null) => {
    setNode(el);
    virtual.attachList(el);
  };

  if (list.loading) return <PlaceholderCards count={9} label="Loading meetings…" />;
  if (meetings.length === 0) {
    if (list.error) return null;
    return list.query ? (
      <EmptyState title="No meetings match" icon="search">
        Try a different search term.
      </EmptyState>
    ) : (
      <EmptyState title="No meetings yet">Record one from the Lumra extension or desktop app, or create a manual note.</EmptyState>
    );
  }
  return (
    <>
      <div
        ref={attachList}
        role="list"
        aria-label="Meetings"
        className="meeting-grid virtual-list rise-in"
        data-flow={virtual.flow}
        style={virtual.flow ? undefined : { height: virtual.totalSize }}
      >
        {virtual.rows.map((row) => (
          <div
            key={row.key}
            ref={virtual.measure}
            data-index={row.index}
            className="meeting-grid__row virtual-row"
            style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`, transform: virtual.flow ? undefined : `translateY(${row.start}px)` }}
          >
            {meetings.slice(row.index * columns, row.index * columns + columns).map((meeting, i) => (
              <MeetingCard key={meeting.id} meeting={meeting} onOpen={onOpen} position={row.index * columns + i + 1} loaded={meetings.length} />
            ))}
          </div>
        ))}
      </div>
      <div ref={sentinel} aria-hidden="true" />
      {list.hasMore && (
        <div className="vault__more">
          <button type="button" className="button button--ghost" disabled={list.loadingMore} onClick={list.nextPage}>
            {list.loadingMore ? 'Loading…' : 'Load more'}
          </button>
        </div>
      )}
    </>
  );
}
