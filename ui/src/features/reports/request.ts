import type { ReportRequest } from './api';

export type Scope = 'recent' | 'topic' | 'range';

export interface ScopeInput {
  scope: Scope;
  topic: string;
  /** Dates as the date field gives them (year-month-day), or empty. */
  from: string;
  to: string;
}

/** The body for a scope, or the sentence that says why it cannot be sent. */
export function reportRequest({ scope, topic, from, to }: ScopeInput): { body: ReportRequest } | { refused: string } {
  if (scope === 'topic') {
    const trimmed = topic.trim();
    return trimmed ? { body: { topic: trimmed } } : { refused: 'Type a topic to report on.' };
  }
  if (scope === 'range') {
    if (!from && !to) return { refused: 'Pick a start or an end date.' };
    if (from && to && from > to) return { refused: 'The start date is after the end date.' };
    return { body: { ...(from ? { from } : {}), ...(to ? { to } : {}) } };
  }
  return { body: {} };
}

/** "Topic: pricing · 1 meeting", "Recent meetings · 4 meetings"; "Report" when the service names no scope. */
export function scopeLine(scope: string | null, meetings: number): string {
  return `${scope || 'Report'} · ${meetings} meeting${meetings === 1 ? '' : 's'}`;
}
