// Texts for dates, durations and positions, shared by every screen.

const SECOND = 1000;

function validDate(value: string | number | Date | null | undefined): Date | null {
  if (value === null || value === undefined || value === '') return null;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

// Made once: building a formatter costs far more than using one, and lists format a date per row.
let shortDate: Intl.DateTimeFormat | null = null;
let monthDay: Intl.DateTimeFormat | null = null;

/** Short month, day and year in the user's locale ("Mar 4, 2026" in English); empty when not a date. */
export function formatDate(value: string | number | Date | null | undefined): string {
  const date = validDate(value);
  shortDate ??= new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric', year: 'numeric' });
  return date ? shortDate.format(date) : '';
}

/** "24 s" under a minute, "42 min" under an hour, else "1h 5m"; empty for none or zero seconds. */
export function formatDuration(seconds: number | null | undefined): string {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds <= 0) return '';
  if (seconds < 60) return `${Math.min(59, Math.max(1, Math.round(seconds)))} s`;
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes} min`;
  return `${Math.floor(minutes / 60)}h ${minutes % 60}m`;
}

const two = (n: number) => String(n).padStart(2, '0');

/** A position: "01:05", or with hours "1:02:03" (whole seconds). */
export function formatClock(ms: number | null | undefined): string {
  const total = typeof ms === 'number' && Number.isFinite(ms) && ms > 0 ? Math.floor(ms / SECOND) : 0;
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  return hours > 0 ? `${hours}:${two(minutes)}:${two(seconds)}` : `${two(minutes)}:${two(seconds)}`;
}

/** "just now", "5m ago", "3h ago", "2d ago", then the short month and day in the user's locale. */
export function relativeTime(dateTime: string | Date, now: number = Date.now()): string {
  const then = validDate(dateTime);
  if (!then) return '';
  const s = Math.max(0, Math.round((now - then.getTime()) / SECOND));
  if (s < 60) return 'just now';
  const m = Math.round(s / 60);
  if (m < 60) return `${m}m ago`;
  const h = Math.round(m / 60);
  if (h < 24) return `${h}h ago`;
  const d = Math.round(h / 24);
  if (d < 7) return `${d}d ago`;
  monthDay ??= new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric' });
  return monthDay.format(then);
}
