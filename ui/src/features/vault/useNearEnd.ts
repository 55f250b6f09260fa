import { useEffect, useEffectEvent, useState } from 'react';
import { scrollParent } from '../../lib/useVirtualList';

export const NEAR_END_PX = 320;

/**
 * Calls `onNear` when the returned element (put it after the list) comes within 320 px of the
 * bottom of the area the list scrolls in. `watch` changes when the list grows: the element is then
 * looked at again, so a page that still leaves it in reach asks for the next one.
 */
export function useNearEnd(onNear: () => void, watch: unknown): (node: HTMLElement | null) => void {
  const [node, setNode] = useState<HTMLElement | null>(null);
  const near = useEffectEvent(onNear);
  useEffect(() => {
    if (!node || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && near(), {
      root: scrollParent(node),
      rootMargin: `0px 0px ${NEAR_END_PX}px 0px`,
    });
    observer.observe(node);
    return () => observer.disconnect();
  }, [node, watch]);
  return setNode;
}
