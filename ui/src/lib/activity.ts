import { ActivityReport as ActivityReportReply, type ActivityReport } from '@lumra/contracts';
// The service's meeting figures (GET /api/analytics) and the little the interface does with them:
// fill the gaps of the day and week series and scale bars. Days and weeks are UTC dates, as the
// service keys them, so a user east or west of Greenwich still sees each meeting in its bar.

export type DayCount = ActivityReport['dailyMeetings'][number];
export type WeekCount = ActivityReport['weeklyMeetings'][number];
export type { ActivityReport };

/** One column of a chart: its UTC date key and count. */
export interface SeriesPoint {
  key: string;
  count: number;
}

const DAY_MS = 86_400_000;

/** The reply with every missing or malformed figure read as zero or empty. */
export function readActivity(body: unknown): ActivityReport {
  return ActivityReportReply.parse(body && typeof body === 'object' && !Array.isArray(body) ? body : {});
}

/** A date's UTC year-month-day. */
export function utcDay(date: Date): string {
  return date.toISOString().slice(0, 10);
}

function startOfUtcDay(now: Date): number {
  return Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate());
}

function series(keys: string[], entries: Array<{ key: string; count: number }>): SeriesPoint[] {
  const byKey = new Map<string, number>();
  for (const entry of entries) byKey.set(entry.key, (byKey.get(entry.key) ?? 0) + entry.count);
  return keys.map((key) => ({ key, count: byKey.get(key) ?? 0 }));
}

/** The last 14 UTC days, oldest first, ending today; days the service left out count 0. */
export function dailySeries(daily: DayCount[], now: Date = new Date()): SeriesPoint[] {
  const today = startOfUtcDay(now);
  const keys = Array.from({ length: 14 }, (_, i) => utcDay(new Date(today - (13 - i) * DAY_MS)));
  return series(keys, daily.map((d) => ({ key: d.day, count: d.count })));
}

/** The last 8 weeks (Monday to Sunday), keyed by their Mondays, oldest first, ending with this week. */
export function weeklySeries(weekly: WeekCount[], now: Date = new Date()): SeriesPoint[] {
  const today = startOfUtcDay(now);
  const sinceMonday = (new Date(today).getUTCDay() + 6) % 7;
  const monday = today - sinceMonday * DAY_MS;
  const keys = Array.from({ length: 8 }, (_, i) => utcDay(new Date(monday - (7 - i) * 7 * DAY_MS)));
  return series(keys, weekly.map((w) => ({ key: w.week, count: w.count })));
}

/**
 * Column heights in percent of the tallest column; a non-zero count never drops below `minimum`
 * percent, so a single meeting stays visible beside busy days.
 */
export function columnHeights(points: SeriesPoint[], minimum: number): number[] {
  const largest = Math.max(1, ...points.map((p) => p.count));
  return points.map((p) => (p.count > 0 ? Math.max(minimum, (p.count / largest) * 100) : 0));
}

export const DAILY_MINIMUM = 6;
export const WEEKLY_MINIMUM = 8;

/** A row's share of `total` in whole percent (0 when the total is 0). */
export function sharePercent(value: number, total: number): number {
  return total > 0 ? Math.round((value / total) * 100) : 0;
}

const LANGUAGE_NAMES: Record<string, string> = { en: 'English', hi: 'Hindi', hinglish: 'Hinglish' };

/** "HI" → "Hindi"; codes without a name show as they are. */
export function languageName(code: string): string {
  return LANGUAGE_NAMES[code.toLowerCase()] ?? code;
}

/** A UTC date key as the user's short month and day ("Mar 4"). */
export function shortDay(key: string): string {
  const date = new Date(`${key}T00:00:00Z`);
  return Number.isNaN(date.getTime()) ? key : date.toLocaleDateString(undefined, { month: 'short', day: 'numeric', timeZone: 'UTC' });
}

/** Labels under a daily chart: the short date on the first column and where the month changes, else the day. */
export function dayLabels(points: SeriesPoint[]): string[] {
  return points.map((p, i) => (i === 0 || p.key.slice(0, 7) !== points[i - 1]!.key.slice(0, 7) ? shortDay(p.key) : String(Number(p.key.slice(8, 10)))));
}
