import { useEffect, useRef } from 'react';
import type { Level, LevelSource } from './captureEvents';
import { METER_FLOOR_DB, meterFraction, type LevelFeed } from './levelFeed';

// A source that sends no reading for this long reads as silent (its stream stalled, or the recording paused).
const STALE_MS = 1000;

/**
 * One source's live level. It draws straight from the level feed into its own element, so ten readings a
 * second cost a style change each and no render of the dock.
 */
export function LevelMeter({ feed, source, label }: { feed: LevelFeed; source: LevelSource; label: string }) {
  const meter = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const element = meter.current;
    if (!element) return;
    let stale: ReturnType<typeof setTimeout> | undefined;
    const draw = (level: Level | null) => {
      clearTimeout(stale);
      const peak = level ? Math.max(METER_FLOOR_DB, Math.min(0, level.peak)) : METER_FLOOR_DB;
      element.style.setProperty('--meter-fill', meterFraction(peak).toFixed(3));
      element.setAttribute('aria-valuenow', String(Math.round(peak)));
      element.setAttribute('aria-valuetext', level && peak > METER_FLOOR_DB ? `${Math.round(peak)} dB` : 'silent');
      if (level) stale = setTimeout(() => draw(null), STALE_MS);
    };
    draw(feed.latest(source));
    const stop = feed.subscribe(source, draw);
    return () => {
      stop();
      clearTimeout(stale);
    };
  }, [feed, source]);
  return (
    <div className="meter" ref={meter} role="meter" aria-label={`${label} level`} aria-valuemin={METER_FLOOR_DB} aria-valuemax={0}>
      <span className="meter__label" aria-hidden="true">
        {label}
      </span>
      <span className="meter__track" aria-hidden="true">
        <span className="meter__fill" />
      </span>
    </div>
  );
}
