import type { ComponentType } from 'react';
import type { Go } from './navigation';
import type { SectionId } from './sections';

export interface ScreenProps {
  go: Go;
  /** The `meeting` parameter, for the vault. */
  meeting: string | null;
  /** The `t` parameter in milliseconds, for the vault. */
  position: number | null;
  /** The action-items screen reports its open count here for the sidebar badge. */
  onOpenCount: (count: number) => void;
}

/** Each section's screen; a section without one yet shows only its header. */
export const SCREENS: Partial<Record<SectionId, ComponentType<ScreenProps>>> = {};
