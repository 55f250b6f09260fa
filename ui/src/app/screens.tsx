import type { ComponentType } from 'react';
import type { Go, SectionId } from '../lib/navigation';
import { ActionItemsBoard } from '../features/actions/ActionItemsBoard';
import { AskPanel } from '../features/ask/AskPanel';
import { ReportsScreen } from '../features/reports/ReportsScreen';
import { OverviewScreen } from '../features/overview/OverviewScreen';
import { AnalyticsScreen } from '../features/analytics/AnalyticsScreen';
import { CalendarScreen } from '../features/calendar/CalendarScreen';
import { DevicesScreen } from '../features/devices/DevicesScreen';
import { IntegrationsScreen } from '../features/integrations/IntegrationsScreen';
import { SettingsScreen } from '../features/settings/SettingsScreen';
import { MeetingVault } from '../features/vault/MeetingVault';

/** What the shell hands every section's screen; a screen takes the props it needs. */
export interface ScreenProps {
  go: Go;
  /** The `meeting` parameter, for the vault. */
  meeting: string | null;
  /** The `t` parameter in milliseconds, for the vault. */
  position: number | null;
  /** The action-items screen reports its open count here for the sidebar badge. */
  onOpenCount: (count: number) => void;
  /** The profile's display name, trimmed; null when none (the overview's greeting). */
  displayName: string | null;
  /** The avatar letter (ask's user messages). */
  initial: string;
}

// One line per section. To add a screen, import it and put it in its section's line, e.g.
//   vault: MeetingVault,
export const SCREENS: Record<SectionId, ComponentType<ScreenProps>> = {
  overview: OverviewScreen,

  vault: MeetingVault,

  ask: AskPanel,

  reports: ReportsScreen,

  actions: ActionItemsBoard,

  analytics: AnalyticsScreen,

  calendar: CalendarScreen,

  devices: DevicesScreen,

  integrations: IntegrationsScreen,

  settings: SettingsScreen,
};
