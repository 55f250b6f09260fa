import { QueryRouter } from './queryRouter';
import type { SectionId } from './sections';

export type Go = (section: SectionId, params?: Record<string, string>) => void;

/** Builds `tab` plus the parameters and replaces the address's query with it. */
export function makeGo(onNavigate?: () => void): Go {
  return (section, params = {}) => {
    const query = new URLSearchParams({ tab: section });
    for (const [key, value] of Object.entries(params)) query.append(key, value);
    QueryRouter.push(`/dashboard?${query.toString()}`);
    onNavigate?.();
  };
}
