import { useEffect } from 'react';
import { formatClock } from '../../lib/format';
import { useVirtualList } from '../../lib/useVirtualList';
import type { Segment } from './api';

/** One of three tones per speaker name: the sum of its character codes modulo 3. */
export function speakerTone(name: string): number {
  let sum = 0;
  for (let i = 0; i < name.length; i += 1) sum += name.charCodeAt(i);
  return sum % 3;
}

/** The transcript behind a show/hide button; a speaker is named only where the speaker changes. */
interface TranscriptSectionProps {
  segments: Segment[];
  shown: boolean;
  onToggle: () => void;
  onEdit?: () => void;
  /** The line being played (-1 for none): highlighted and kept in view. */
  playing?: number;
  /** With a recording: a click on a line moves the recording there. */
  onLine?: (startMs: number) => void;
}

export function TranscriptSection({ segments, shown, onToggle, onEdit, playing = -1, onLine }: TranscriptSectionProps) {
  const label = shown ? 'Hide transcript' : segments.length > 0 ? 'Show full transcript' : 'Show transcript';

  return (
    <section className="meeting__section" aria-label="Transcript">
      <div className="transcript-tools">
        <button type="button" className="button button--ghost" aria-expanded={shown} onClick={onToggle}>
          {label}
        </button>
        {shown && onEdit && (
          <button type="button" className="link-button" onClick={onEdit}>
            Edit transcript
          </button>
        )}
      </div>
      {shown &&
        (segments.length === 0 ? (
          <p className="meeting__muted">
            No transcript. Click <strong>Edit transcript</strong> to add lines.
          </p>
        ) : (
          <TranscriptLines segments={segments} playing={playing} onLine={onLine} />
        ))}
    </section>
  );
}

const LINE_GUESS = 48;

// Only the lines near the view are in the page; the line being played is scrolled into view.
function TranscriptLines({ segments, playing, onLine }: { segments: Segment[]; playing: number; onLine?: (startMs: number) => void }) {
  const { attachList, measure, rows, flow, totalSize, scrollToIndex } = useVirtualList({ count: segments.length, estimateSize: () => LINE_GUESS });
  useEffect(() => {
    if (playing >= 0) scrollToIndex(playing);
  }, [playing, scrollToIndex]);

  return (
    <ol ref={attachList} className="transcript virtual-list" data-flow={flow} style={flow ? undefined : { height: totalSize }}>
      {rows.map(({ index: i, start }) => {
        const segment = segments[i]!;
        const speaker = segment.speaker ?? '';
        const named = speaker !== '' && speaker !== (segments[i - 1]?.speaker ?? '');
        const said = (
          <>
            <span className="transcript__time">{formatClock(segment.startMs)}</span>
            <span dir="auto">
              {named && (
                <span className="transcript__speaker" data-tone={speakerTone(speaker)}>
                  {speaker}:{' '}
                </span>
              )}
              {segment.text}
            </span>
          </>
        );
        return (
          <li
            key={i}
            ref={measure}
            data-index={i}
            style={flow ? undefined : { transform: `translateY(${start}px)` }}
            className="transcript__line virtual-row"
            data-playing={i === playing || undefined}
          >
            {onLine ? (
              <button type="button" className="transcript__jump" title="Jump to this moment" onClick={() => onLine(segment.startMs)}>
                {said}
              </button>
            ) : (
              <div className="transcript__said">{said}</div>
            )}
          </li>
        );
      })}
    </ol>
  );
}
