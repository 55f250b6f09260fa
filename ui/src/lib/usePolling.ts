import { useEffect, useEffectEvent, useState } from 'react';

function pageVisible(): boolean {
  return typeof document === 'undefined' || document.visibilityState !== 'hidden';
}

/** True while the page is shown; follows the document's visibility changes. */
export function usePageVisible(): boolean {
  const [visible, setVisible] = useState(pageVisible);
  useEffect(() => {
    const onChange = () => setVisible(pageVisible());
    document.addEventListener('visibilitychange', onChange);
    return () => document.removeEventListener('visibilitychange', onChange);
  }, []);
  return visible;
}

/**
 * Calls `tick` every `intervalMs` while `enabled` and the page is visible. A hidden page sends
 * nothing; when it shows again the interval starts afresh (no burst of missed ticks). `tick` may
 * change between renders without restarting the interval.
 */
export function usePolling(tick: () => void, intervalMs: number, enabled = true): void {
  const visible = usePageVisible();
  const onTick = useEffectEvent(tick);
  useEffect(() => {
    if (!enabled || !visible) return;
    const timer = window.setInterval(() => onTick(), intervalMs);
    return () => window.clearInterval(timer);
  }, [enabled, visible, intervalMs]);
}
