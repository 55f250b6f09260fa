import type { IconName } from '../components/icons';
import type { SectionId } from '../lib/navigation';

export type { SectionId };

export interface Section {
  id: SectionId;
  group: 'Workspace' | 'Account';
  label: string;
  icon: IconName;
  title: string;
  subtitle: string;
}

export const SECTIONS: readonly Section[] = [
  { id: 'overview', group: 'Workspace', label: 'Overview', icon: 'overview', title: 'Overview', subtitle: 'Your meetings, action items, and activity at a glance.' },
  { id: 'vault', group: 'Workspace', label: 'Vault', icon: 'vault', title: 'Meeting Vault', subtitle: 'Every recorded meeting, summarized and searchable.' },
  { id: 'ask', group: 'Workspace', label: 'Ask Lumra', icon: 'sparkle', title: 'Ask Lumra', subtitle: 'Ask anything across your meeting vault.' },
  { id: 'reports', group: 'Workspace', label: 'Reports', icon: 'report', title: 'Reports', subtitle: 'Consolidate many meetings into one intelligence report.' },
  { id: 'actions', group: 'Workspace', label: 'Action Items', icon: 'actions', title: 'Action Items', subtitle: 'Everything assigned across your meetings, in one list.' },
  { id: 'analytics', group: 'Workspace', label: 'Analytics', icon: 'analytics', title: 'Analytics', subtitle: 'Trends in how and where you meet.' },
  { id: 'calendar', group: 'Workspace', label: 'Calendar', icon: 'calendar', title: 'Calendar', subtitle: 'Connect your calendar to auto-capture upcoming meetings.' },
  { id: 'devices', group: 'Account', label: 'Devices', icon: 'devices', title: 'Devices', subtitle: 'Desktop and mobile apps connected to your account.' },
  { id: 'integrations', group: 'Account', label: 'Integrations', icon: 'integrations', title: 'Integrations', subtitle: 'Push summaries to Slack, Zapier, Notion, and your CRM.' },
  { id: 'settings', group: 'Account', label: 'Settings', icon: 'settings', title: 'Settings', subtitle: 'Account preferences and defaults.' },
];

export const SECTION_GROUPS = ['Workspace', 'Account'] as const;

/** The section named by `tab`; absent or unknown means the overview. */
export function sectionFor(tab: string | null): Section {
  return SECTIONS.find((s) => s.id === tab) ?? SECTIONS[0]!;
}

/** A position in milliseconds from `t`; absent, zero or not a number means none. */
export function positionFrom(t: string | null): number | null {
  if (t === null) return null;
  const ms = Number(t);
  return Number.isFinite(ms) && ms !== 0 ? ms : null;
}
