// The summary templates the service knows, in the order they are offered. The service holds the
// instructions behind each id; "custom" carries the user's own text instead.

export interface SummaryTemplate {
  id: string;
  label: string;
  description: string;
}

export const SUMMARY_TEMPLATES: readonly SummaryTemplate[] = [
  { id: 'general', label: 'General', description: 'Balanced editorial summary. Good default for any meeting.' },
  { id: 'sales', label: 'Sales call', description: 'Buyer needs, objections, budget/timeline, and next steps.' },
  { id: 'one-on-one', label: '1:1 / Check-in', description: 'Updates, blockers, feedback, and growth/career notes.' },
  { id: 'standup', label: 'Standup', description: 'Per-person done / doing / blockers, terse.' },
  { id: 'interview', label: 'Interview', description: 'Candidate signals, strengths, concerns, recommendation.' },
  { id: 'client', label: 'Client meeting', description: 'Requirements, decisions, risks, and deliverables.' },
  { id: 'custom', label: 'Custom prompt', description: 'Write your own instructions for how to summarize.' },
];

export const DEFAULT_TEMPLATE = 'general';
