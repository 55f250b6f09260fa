import { describe, expect, it } from 'vitest';
import { DAILY_MINIMUM, WEEKLY_MINIMUM, columnHeights, dailySeries, dayLabels, languageName, readActivity, sharePercent, weeklySeries } from './activity';

const at = (iso: string) => new Date(iso);

describe('weeklySeries', () => {
  it.each([
    // 2026-03-15 is a Sunday: its week began on Monday the 9th.
    ['a Sunday', '2026-03-15T12:00:00Z', '2026-01-19', '2026-03-09'],
    ['a Monday', '2026-03-16T00:30:00Z', '2026-01-26', '2026-03-16'],
    ['a Saturday late in the UTC day', '2026-03-14T23:59:59Z', '2026-01-19', '2026-03-09'],
    ['a Tuesday across a year', '2026-01-06T08:00:00Z', '2025-11-17', '2026-01-05'],
  ])('on %s runs eight Mondays up to this week', (_, now, first, last) => {
    const weeks = weeklySeries([], at(now));
    expect(weeks).toHaveLength(8);
    expect(weeks[0]!.key).toBe(first);
    expect(weeks[7]!.key).toBe(last);
    expect(weeks.every((w) => new Date(`${w.key}T00:00:00Z`).getUTCDay() === 1)).toBe(true);
  });

  it('keeps a missing week in its place as 0 and drops weeks outside the window', () => {
    const weeks = weeklySeries(
      [
        { week: '2026-03-09', count: 4 },
        { week: '2026-02-23', count: 2 },
        { week: '2025-01-06', count: 9 },
      ],
      at('2026-03-12T10:00:00Z'),
    );
    expect(weeks.map((w) => w.count)).toEqual([0, 0, 0, 0, 0, 2, 0, 4]);
  });
});

describe('dailySeries', () => {
  it('runs 14 UTC days ending today, filling gaps with 0', () => {
    const days = dailySeries(
      [
        { day: '2026-03-01', count: 3 },
        { day: '2026-02-16', count: 1 },
        { day: '2026-02-15', count: 7 },
      ],
      // Late on the 1st in UTC; west of Greenwich it is still the evening before.
      at('2026-03-01T23:30:00Z'),
    );
    expect(days).toHaveLength(14);
    expect(days[0]).toEqual({ key: '2026-02-16', count: 1 });
    expect(days[13]).toEqual({ key: '2026-03-01', count: 3 });
    expect(days.slice(1, 13).every((d) => d.count === 0)).toBe(true);
  });

  it('labels the first column and month changes with the date, the rest with the day', () => {
    const labels = dayLabels(dailySeries([], at('2026-03-03T09:00:00Z')));
    expect(labels[0]).toMatch(/Feb/);
    expect(labels[1]).toBe('19');
    expect(labels[11]).toMatch(/Mar/);
    expect(labels[12]).toBe('2');
  });
});

describe('columnHeights', () => {
  const points = (...counts: number[]) => counts.map((count, i) => ({ key: String(i), count }));

  it.each([
    ['1 among zeros is the full height', points(0, 1, 0), DAILY_MINIMUM, [0, 100, 0]],
    ['1 among 40s keeps the daily minimum', points(40, 1, 40), DAILY_MINIMUM, [100, 6, 100]],
    ['1 among 40s keeps the weekly minimum', points(40, 1), WEEKLY_MINIMUM, [100, 8]],
    ['all zeros stay empty', points(0, 0), WEEKLY_MINIMUM, [0, 0]],
    ['above the minimum the ratio holds', points(4, 2, 1), DAILY_MINIMUM, [100, 50, 25]],
  ])('%s', (_, series, minimum, heights) => {
    expect(columnHeights(series, minimum)).toEqual(heights);
  });
});

describe('sharePercent and languageName', () => {
  it.each([
    [1, 3, 33],
    [2, 3, 67],
    [5, 5, 100],
    [3, 0, 0],
  ])('%i of %i is %i %%', (value, total, percent) => {
    expect(sharePercent(value, total)).toBe(percent);
  });

  it.each([
    ['en', 'English'],
    ['HI', 'Hindi'],
    ['Hinglish', 'Hinglish'],
    ['ta', 'ta'],
  ])('%s shows as %s', (code, name) => {
    expect(languageName(code)).toBe(name);
  });
});

describe('readActivity', () => {
  it('reads a partial or malformed reply as zeros and empty lists', () => {
    const report = readActivity({ totals: { meetings: 3 }, dailyMeetings: 'no', byLanguage: { en: 2, hi: 'x' }, topics: [{ label: 'Pricing', meetings: 2 }] });
    expect(report.totals).toEqual({ meetings: 3, durationSeconds: 0 });
    expect(report.dailyMeetings).toEqual([]);
    expect(report.byLanguage).toEqual({ en: 2, hi: 0 });
    expect(report.topics).toEqual([{ label: 'Pricing', meetings: 2 }]);
    expect(readActivity(null).talkTime).toEqual([]);
  });
});
