const SECOND = 1000;

/** "just now", "5m ago", "3h ago", "2d ago", then the short month and day in the user's locale. */
export function relativeTime(dateTime: string | Date, now: number = Date.now()): string {
  const then = new Date(dateTime);
  if (Number.isNaN(then.getTime())) return '';
  const s = Math.max(0, Math.round((now - then.getTime()) / SECOND));
  if (s < 60) return 'just now';
  const m = Math.round(s / 60);
  if (m < 60) return `${m}m ago`;
  const h = Math.round(m / 60);
  if (h < 24) return `${h}h ago`;
  const d = Math.round(h / 24);
  if (d < 7) return `${d}d ago`;
  return then.toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
}
