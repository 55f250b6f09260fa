import { useRef, useState, type FormEvent } from 'react';
import { EmptyState } from '../../components/EmptyState';
import { HistorySidebar } from '../../components/HistorySidebar';
import { Icon } from '../../components/Icon';
import { Spinner } from '../../components/Spinner';
import { errorText } from '../../lib/errorText';
import type { Go } from '../../lib/navigation';
import { useSavedHistory } from '../../lib/useSavedHistory';
import { deleteSaved, generateReport, loadSaved, loadSavedReport, type Report, type Source } from './api';
import { ReportView } from './ReportView';
import { reportRequest, scopeLine, type Scope } from './request';
import './reports.css';

const GENERATE_FAILED = 'Could not generate the report.';
const NETWORK_FAILED = 'Something went wrong. Please try again.';
const OPEN_FAILED = "Couldn't open that report.";

const SCOPES: Array<{ id: Scope; label: string }> = [
  { id: 'recent', label: 'Recent meetings' },
  { id: 'topic', label: 'By topic' },
  { id: 'range', label: 'Date range' },
];

interface Shown {
  report: Report;
  sources: Source[];
  scopeLine: string;
}

export function ReportsScreen({ go }: { go: Go }) {
  const [scope, setScope] = useState<Scope>('recent');
  const [topic, setTopic] = useState('');
  const [from, setFrom] = useState('');
  const [to, setTo] = useState('');
  const [generating, setGenerating] = useState(false);
  const [error, setError] = useState('');
  const [shown, setShown] = useState<Shown | null>(null);
  // Counts what the screen shows: a report generated before the user opened a saved one (or went
  // back to the composer) is added to the list but does not replace what they are reading.
  const view = useRef(0);
  const history = useSavedHistory({
    list: loadSaved,
    load: loadSavedReport,
    discard: deleteSaved,
    onLeave: () => {
      view.current += 1;
      setShown(null);
      setError('');
      setGenerating(false);
    },
    onOpened: (found) => setShown({ report: found.report, sources: found.sources, scopeLine: found.scope }),
    onOpenFailed: () => setError(OPEN_FAILED),
  });
  const { saved, activeId, setActiveId, opening } = history;

  const allowed = !generating && !(scope === 'topic' && !topic.trim()) && !(scope === 'range' && !from && !to);

  const generate = async (event?: FormEvent) => {
    event?.preventDefault();
    if (!allowed) return;
    const request = reportRequest({ scope, topic, from, to });
    if ('refused' in request) {
      setError(request.refused);
      return;
    }
    const started = view.current;
    const stillHere = () => view.current === started;
    setGenerating(true);
    setError('');
    try {
      const reply = await generateReport(request.body);
      const line = scopeLine(reply.scope, reply.sources.length);
      const { reportId } = reply;
      if (reportId) saved.putFirst({ id: reportId, title: reply.report.title || 'Report', scope: line });
      if (stillHere()) {
        setShown({ report: reply.report, sources: reply.sources, scopeLine: line });
        if (reportId) setActiveId(reportId);
      }
    } catch (err) {
      if (stillHere()) setError(errorText(err, GENERATE_FAILED, { network: NETWORK_FAILED }));
    }
    if (stillHere()) setGenerating(false);
  };

  const composing = activeId === null;

  return (
    <div className="reports">
      <HistorySidebar
        items={saved.items.map((entry) => ({ id: entry.id, title: entry.title, subtitle: entry.scope }))}
        newLabel="New report"
        emptyText="No saved reports yet."
        {...history.sidebar}
      />
      <div className="reports__main">
        {composing && (
          <form className="composer rise-in" noValidate onSubmit={(event) => void generate(event)} aria-label="Generate a cross-meeting report">
            <h2 className="composer__title">Generate a cross-meeting report</h2>
            <p className="composer__text">
              Roll several meetings into one report — recurring themes, decisions, open vs. completed commitments, risks, and how the tone shifted over time.
            </p>
            <div className="composer__scopes" role="group" aria-label="Scope">
              {SCOPES.map(({ id, label }) => (
                <button key={id} type="button" className="scope-button" aria-pressed={scope === id} onClick={() => setScope(id)}>
                  {label}
                </button>
              ))}
            </div>
            {scope === 'topic' && (
              <input dir="auto"
                className="input"
                aria-label="Topic"
                placeholder="e.g. pricing, the Acme deal, hiring…"
                value={topic}
                onChange={(event) => setTopic(event.target.value)}
              />
            )}
            {scope === 'range' && (
              <div className="composer__range">
                <label>
                  <span>From</span>
                  <input className="input" type="date" value={from} max={to || undefined} onChange={(event) => setFrom(event.target.value)} />
                </label>
                <label>
                  <span>to</span>
                  <input className="input" type="date" value={to} min={from || undefined} onChange={(event) => setTo(event.target.value)} />
                </label>
              </div>
            )}
            <div className="composer__actions">
              <button type="submit" className="button button--primary" disabled={!allowed}>
                {generating ? (
                  <>
                    <Spinner size={16} />
                    Analyzing your meetings…
                  </>
                ) : (
                  <>
                    <Icon name="sparkle" size={18} />
                    Generate report
                  </>
                )}
              </button>
            </div>
            {error && (
              <p className="reports__error" role="alert">
                {error}
              </p>
            )}
          </form>
        )}
        {!composing && error && (
          <p className="reports__error" role="alert">
            {error}
          </p>
        )}
        {opening && (
          <div className="reports__opening">
            <Spinner label="Opening report" size={28} />
          </div>
        )}
        {shown && <ReportView report={shown.report} sources={shown.sources} scopeLine={shown.scopeLine} go={go} onNew={composing ? undefined : history.startNew} />}
        {composing && !shown && !generating && (
          <EmptyState title="No report yet" icon="report">
            Pick a scope above and generate your first cross-meeting report.
          </EmptyState>
        )}
      </div>
    </div>
  );
}
