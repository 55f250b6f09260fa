import { memo } from 'react';
import { Badge } from '../../components/Badge';
import { CutText } from '../../components/CutText';
import { Icon } from '../../components/Icon';
import { formatDate, formatDuration } from '../../lib/format';
import type { MeetingListItem } from './api';

export const UNTITLED = 'Untitled meeting';

/** A meeting's status as a badge: only when it is not "ready". */
export function StatusBadge({ status }: { status: string }) {
  if (status === 'ready') return null;
  return <Badge tone={status === 'failed' ? 'red' : 'saffron'}>{status}</Badge>;
}

/** "Mar 4, 2026 · desktop · 42 min" */
export function meetingLine(meeting: MeetingListItem): string {
  const parts = [formatDate(meeting.createdAt), meeting.source ?? ''];
  const duration = formatDuration(meeting.durationSeconds);
  if (duration) parts.push(duration);
  return parts.join(' · ');
}

interface MeetingCardProps {
  meeting: MeetingListItem;
  onOpen: (id: string) => void;
  /** Its place among the meetings loaded (from 1), and how many are loaded: only some cards are in the page. */
  position: number;
  loaded: number;
}

/** Rendered again only when its meeting or its place changes (`onOpen` is stable). */
export const MeetingCard = memo(function MeetingCard({ meeting, onOpen, position, loaded }: MeetingCardProps) {
  return (
    <div role="listitem" className="meeting-card" aria-posinset={position} aria-setsize={loaded}>
      <button type="button" className="meeting-card__button" onClick={() => onOpen(meeting.id)}>
        <span className="meeting-card__icon" aria-hidden="true">
          <Icon name={meeting.hasAudio ? 'record' : 'vault'} />
        </span>
        <span className="meeting-card__head">
          <CutText className="meeting-card__title" text={meeting.title || UNTITLED} />
          <StatusBadge status={meeting.status} />
        </span>
        <span className="meeting-card__line" dir="auto">
          {meetingLine(meeting)}
        </span>
      </button>
    </div>
  );
});
