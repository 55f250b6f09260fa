import { useEffect, useState } from 'react';
import { Spinner } from '../components/Spinner';
import { DashboardShell } from './DashboardShell';

/**
 * Paints at once, so the window shows the interface without waiting for the keyring: the dashboard takes
 * over when `ready` (the stored session and the service address) has settled, whatever its outcome.
 * `onPainted` runs once the first frame with the interface in it is on screen.
 */
export function Boot({ ready, onPainted }: { ready: Promise<unknown>; onPainted?: () => void }) {
  const [settled, setSettled] = useState(false);
  useEffect(() => {
    if (!onPainted) return;
    // The second frame starts only once the first has been drawn.
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => onPainted());
    });
    return () => cancelAnimationFrame(frame);
  }, [onPainted]);
  useEffect(() => {
    let live = true;
    void ready.catch(() => undefined).finally(() => {
      if (live) setSettled(true);
    });
    return () => {
      live = false;
    };
  }, [ready]);
  if (settled) return <DashboardShell />;
  return (
    <div className="boot" aria-busy="true">
      <Spinner label="Starting Lumra…" size={28} />
    </div>
  );
}
