import type { MouseEvent } from 'react';
import { Icon } from '../../components/Icon';
import type { Go } from '../../lib/navigation';
import type { Commitment, Report, Source } from './api';

interface ReportViewProps {
  report: Report;
  sources: readonly Source[];
  scopeLine: string;
  go: Go;
  /** Shown while a saved report is open: back to the composer. */
  onNew?: () => void;
}

function Commitments({ items, done, empty }: { items: readonly Commitment[]; done?: boolean; empty: string }) {
  if (items.length === 0) return <p className="report__none">{empty}</p>;
  return (
    <ul className="report__commitments" data-done={done ?? false}>
      {items.map((item, i) => (
        <li key={i}>
          {done && <Icon name="check" size={16} className="report__done-mark" />}
          <span dir="auto">
            {item.task}
            {item.owner && (
              <span className="report__owner">
                {' '}
                — <bdi>{item.owner}</bdi>
              </span>
            )}
          </span>
        </li>
      ))}
    </ul>
  );
}

export function ReportView({ report, sources, scopeLine, go, onNew }: ReportViewProps) {
  // Through the dashboard's own navigation: loading the page anew would end a recording in progress.
  const openMeeting = (event: MouseEvent, meetingId: string) => {
    event.preventDefault();
    go('vault', { meeting: meetingId });
  };
  return (
    <article className="report rise-in" aria-label={report.title || 'Report'}>
      <header className="report__head">
        <div>
          <h2 className="report__title" dir="auto">{report.title || 'Report'}</h2>
          <p className="report__scope" dir="auto">
            {scopeLine}
          </p>
        </div>
        {onNew && (
          <button type="button" className="button button--ghost" onClick={onNew}>
            <Icon name="plus" size={18} />
            New report
          </button>
        )}
      </header>
      {report.overview && (
        <p className="report__overview" dir="auto">
          {report.overview}
        </p>
      )}
      {report.themes.length > 0 && (
        <section className="report__section">
          <h3>Recurring themes</h3>
          <ul>
            {report.themes.map((theme, i) => (
              <li key={i} dir="auto">
                <strong>{theme.label}.</strong> {theme.detail}
              </li>
            ))}
          </ul>
        </section>
      )}
      {report.decisions.length > 0 && (
        <section className="report__section">
          <h3>Decisions</h3>
          <ul>
            {report.decisions.map((decision, i) => (
              <li key={i} dir="auto">
                {decision}
              </li>
            ))}
          </ul>
        </section>
      )}
      <section className="report__section">
        <h3>Open commitments ({report.openCommitments.length})</h3>
        <Commitments items={report.openCommitments} empty="Nothing outstanding." />
      </section>
      <section className="report__section">
        <h3>Completed ({report.doneCommitments.length})</h3>
        <Commitments items={report.doneCommitments} done empty="None marked done." />
      </section>
      {report.risks.length > 0 && (
        <section className="report__section">
          <h3>Risks &amp; blockers</h3>
          <ul>
            {report.risks.map((risk, i) => (
              <li key={i} dir="auto">
                {risk}
              </li>
            ))}
          </ul>
        </section>
      )}
      {report.sentimentTrend && (
        <section className="report__section">
          <h3>Sentiment trend</h3>
          <p dir="auto">{report.sentimentTrend}</p>
        </section>
      )}
      {sources.length > 0 && (
        <section className="report__section">
          <h3>Sources</h3>
          <ul className="report__sources">
            {sources.map((source) => (
              <li key={source.meetingId}>
                <a href={`/dashboard?tab=vault&meeting=${encodeURIComponent(source.meetingId)}`} onClick={(event) => openMeeting(event, source.meetingId)}>
                  <Icon name="vault" size={15} />
                  <bdi>{source.title}</bdi>
                </a>
              </li>
            ))}
          </ul>
        </section>
      )}
    </article>
  );
}
