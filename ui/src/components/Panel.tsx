import type { ReactNode } from 'react';
import './panels.css';

interface PanelProps {
  title: string;
  /** A short line beside the title ("Last 8 weeks"). */
  note?: string;
  /** A chip beside the title ("OAuth"). */
  badge?: ReactNode;
  /** A link or button at the head's far end ("View all"). */
  action?: ReactNode;
  className?: string;
  children: ReactNode;
}

/** A titled card; the workspace screens are built of these. */
export function Panel({ title, note, badge, action, className, children }: PanelProps) {
  return (
    <section className={className ? `panel rise-in ${className}` : 'panel rise-in'} aria-label={title}>
      <header className="panel__head">
        <div className="panel__titles">
          <h2 className="panel__title">
            {title}
            {badge}
          </h2>
          {note && <p className="panel__note">{note}</p>}
        </div>
        {action}
      </header>
      {children}
    </section>
  );
}

/** A key figure: a big number with a label above and a line below (a group, not a landmark of its own). */
export function Figure({ label, value, line }: { label: string; value: ReactNode; line: ReactNode }) {
  return (
    <div className="figure rise-in" role="group" aria-label={label}>
      <h2 className="figure__label">{label}</h2>
      <p className="figure__value">{value}</p>
      <p className="figure__line">{line}</p>
    </div>
  );
}

/** A line telling the user that something failed or worked, announced when it appears. */
export function Notice({ tone, children }: { tone: 'error' | 'success'; children: ReactNode }) {
  return (
    <p className="notice" data-tone={tone} role={tone === 'error' ? 'alert' : 'status'}>
      {children}
    </p>
  );
}
