import { createContext, useContext } from 'react';
import { QueryRouter } from './queryRouter';

// How screens move between sections. The dashboard shell (app/) owns the section table and
// provides `go`; features receive it as a prop or read it with `useGo()`, never from app/ itself.

export type SectionId =
  | 'overview'
  | 'vault'
  | 'ask'
  | 'reports'
  | 'actions'
  | 'analytics'
  | 'calendar'
  | 'devices'
  | 'integrations'
  | 'settings';

/** go('vault', { meeting: id }) opens that meeting; the address's query becomes tab=vault&meeting=id. */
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

const plainGo = makeGo();

export const NavigationContext = createContext<Go>(plainGo);

/** The shell's `go`; outside a shell (tests) it still changes the address. */
export function useGo(): Go {
  return useContext(NavigationContext);
}
