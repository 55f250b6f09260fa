import type { ReactNode } from 'react';
import { Icon } from './Icon';
import type { IconName } from './icons';
import './components.css';

interface EmptyStateProps {
  title: string;
  /** The hint line under the title. */
  children?: ReactNode;
  icon?: IconName;
  tone?: 'neutral' | 'warning';
  /** A button or link that gets the user out of the empty state. */
  action?: ReactNode;
}

/** The card a screen shows when it has nothing to list, or cannot show what was asked for. */
export function EmptyState({ title, children, icon = 'vault', tone = 'neutral', action }: EmptyStateProps) {
  return (
    <section className="empty-state rise-in" data-tone={tone} aria-label={title}>
      <span className="empty-state__icon" aria-hidden="true">
        <Icon name={icon} />
      </span>
      <h2 className="empty-state__title">{title}</h2>
      {children && <p className="empty-state__text">{children}</p>}
      {action && <div className="empty-state__action">{action}</div>}
    </section>
  );
}
