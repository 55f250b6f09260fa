import { useSyncExternalStore } from 'react';

/** Below this width the sidebar and the history columns become drawers. */
export const NARROW_WINDOW = '(max-width: 899px)';

/** Whether the user asked for less motion; animations that carry timing check it. */
export const REDUCED_MOTION = '(prefers-reduced-motion: reduce)';

export function useMediaQuery(query: string): boolean {
  return useSyncExternalStore(
    (onChange) => {
      if (typeof window.matchMedia !== 'function') return () => undefined;
      const list = window.matchMedia(query);
      list.addEventListener('change', onChange);
      return () => list.removeEventListener('change', onChange);
    },
    () => (typeof window.matchMedia === 'function' ? window.matchMedia(query).matches : false),
    () => false,
  );
}
