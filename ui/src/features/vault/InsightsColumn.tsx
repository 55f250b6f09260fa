import { useEffect, useEffectEvent, useId, useRef, useState, type ReactNode } from 'react';
import { CopyButton } from '../../components/CopyButton';
import { formatClock, formatDuration } from '../../lib/format';
import { initialsOf } from '../../lib/text';
import { analyzeMeeting, type Insights, type KeyMoment, type MeetingDetail } from './api';

interface InsightsColumnProps {
  detail: MeetingDetail;
  onInsights: (insights: Insights) => void;
  /** A chapter was chosen: show the transcript (and move the recording there). */
  onChapter: (startMs: number) => void;
  /** With a recording: play a key moment from its start to its end. */
  onPlay?: (moment: KeyMoment) => void;
}

function InsightsCard({ title, children }: { title: string; children: ReactNode }) {
  const id = useId();
  return (
    <section className="insights__card" aria-labelledby={id}>
      <h3 id={id}>{title}</h3>
      {children}
    </section>
  );
}

/** The address that opens this meeting with its recording at `startMs`. */
export function momentLink(meetingId: string, startMs: number): string {
  return `${window.location.origin}/dashboard?tab=vault&meeting=${encodeURIComponent(meetingId)}&t=${startMs}`;
}

/**
 * Topics, speakers, chapters and key moments. A ready meeting with transcript lines but no insights
 * is analysed once when it opens; a failed analysis leaves the column empty.
 */
export function InsightsColumn({ detail, onInsights, onChapter, onPlay }: InsightsColumnProps) {
  const { meeting, insights } = detail;
  const [analyzing, setAnalyzing] = useState(false);
  const asked = useRef(false);
  const hasLines = (detail.transcript?.segments?.length ?? 0) > 0;

  const analyze = async () => {
    setAnalyzing(true);
    try {
      const fresh = await analyzeMeeting(meeting.id);
      if (fresh) onInsights(fresh);
    } catch {
      // the column simply stays as it was
    } finally {
      setAnalyzing(false);
    }
  };
  const autoAnalyze = !insights && meeting.status === 'ready' && hasLines;
  const analyzeOnce = useEffectEvent(() => void analyze());
  useEffect(() => {
    if (!autoAnalyze || asked.current) return;
    asked.current = true;
    analyzeOnce();
  }, [autoAnalyze]);

  const topics = insights?.topics ?? [];
  const speakers = insights?.speakerInsights ?? [];
  const chapters = insights?.chapters ?? [];
  const moments = insights?.keyMoments ?? [];

  return (
    <aside className="insights" aria-label="Insights">
      {analyzing && (
        <p className="meeting__muted" role="status">
          Analyzing meeting…
        </p>
      )}
      {insights && !analyzing && (
        <button type="button" className="link-button" onClick={() => void analyze()}>
          Re-analyze insights
        </button>
      )}
      {topics.length > 0 && (
        <InsightsCard title="Topics">
          <ul className="insights__chips">
            {topics.map((topic) => (
              <li key={topic.label}>
                <bdi>{topic.label}</bdi>
                {topic.mentions > 1 && ` · ${topic.mentions}`}
              </li>
            ))}
          </ul>
        </InsightsCard>
      )}
      {speakers.length > 0 && (
        <InsightsCard title="Speaker breakdown">
          <ul className="speakers">
            {speakers.map((s) => (
              <li key={s.speaker}>
                <span className="speakers__initials" aria-hidden="true">
                  {initialsOf(s.speaker)}
                </span>
                <div className="speakers__body">
                  <div className="speakers__row">
                    <span className="speakers__name" dir="auto">
                      {s.speaker}
                    </span>
                    <span>{s.talkPct}%</span>
                  </div>
                  <div className="speakers__bar" aria-hidden="true">
                    <span style={{ width: `${Math.max(0, Math.min(100, s.talkPct))}%` }} />
                  </div>
                  <p className="speakers__line">
                    {[formatDuration(s.talkMs / 1000) || '0 min', `${s.questions} q`, `longest ${formatClock(s.longestMonologueMs)}`, s.sentiment].filter(Boolean).join(' · ')}
                  </p>
                </div>
              </li>
            ))}
          </ul>
        </InsightsCard>
      )}
      {chapters.length > 0 && (
        <InsightsCard title="Chapters">
          <ul className="chapters">
            {chapters.map((chapter) => (
              <li key={`${chapter.startMs}:${chapter.title}`}>
                <button type="button" onClick={() => onChapter(chapter.startMs)}>
                  <span className="transcript__time">{formatClock(chapter.startMs)}</span> <bdi>{chapter.title}</bdi>
                </button>
              </li>
            ))}
          </ul>
        </InsightsCard>
      )}
      {moments.length > 0 && (
        <InsightsCard title="Key moments">
          <ul className="moments">
            {moments.map((moment) => (
              <li key={`${moment.startMs}:${moment.label}`}>
                <div className="moments__head">
                  <strong dir="auto">{moment.label}</strong> <span className="transcript__time">[{formatClock(moment.startMs)}]</span>
                </div>
                <div className="moments__actions">
                  {onPlay && (
                    <button type="button" className="link-button" onClick={() => onPlay(moment)}>
                      Play
                    </button>
                  )}
                  <CopyButton text={momentLink(meeting.id, moment.startMs)} label="Copy link" className="link-button" />
                </div>
                {moment.quote && (
                  <blockquote dir="auto">
                    {moment.speaker && (
                      <>
                        <bdi>{moment.speaker}</bdi>:{' '}
                      </>
                    )}
                    “{moment.quote}”
                  </blockquote>
                )}
              </li>
            ))}
          </ul>
        </InsightsCard>
      )}
    </aside>
  );
}
