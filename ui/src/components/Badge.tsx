import type { ReactNode } from 'react';
import './components.css';

export type BadgeTone = 'neutral' | 'green' | 'red' | 'saffron' | 'brand';

/** A small label chip; the tone carries meaning (green good, red failed, saffron attention). */
export function Badge({ tone = 'neutral', title, children }: { tone?: BadgeTone; title?: string; children: ReactNode }) {
  return (
    <span className="tone-badge" data-tone={tone} title={title}>
      {children}
    </span>
  );
}
