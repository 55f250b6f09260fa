import { describe, expect, it } from 'vitest';
import { formatClock, formatDate, formatDuration, relativeTime } from './format';

const NOW = Date.parse('2026-03-20T12:00:00Z');
const ago = (seconds: number) => new Date(NOW - seconds * 1000).toISOString();

describe('relativeTime', () => {
  it.each([
    [0, 'just now'],
    [59, 'just now'],
    [-30, 'just now'],
    [60, '1m ago'],
    [89, '1m ago'],
    [90, '2m ago'],
    [59 * 60 + 29, '59m ago'],
    [59 * 60 + 30, '1h ago'],
    [23 * 3600, '23h ago'],
    [23 * 3600 + 1800, '1d ago'],
    [6 * 86400, '6d ago'],
  ])('%i seconds ago reads %s', (seconds, expected) => {
    expect(relativeTime(ago(seconds), NOW)).toBe(expected);
  });

  it('a week or more shows the short month and day', () => {
    const then = ago(8 * 86400);
    expect(relativeTime(then, NOW)).toBe(new Date(then).toLocaleDateString(undefined, { month: 'short', day: 'numeric' }));
  });

  it('an unreadable date shows nothing', () => {
    expect(relativeTime('yesterday-ish', NOW)).toBe('');
  });
});

describe('formatDuration', () => {
  it.each([
    [null, ''],
    [undefined, ''],
    [0, ''],
    [Number.NaN, ''],
    [-5, ''],
    // Under a minute the seconds show: rounding to minutes would read "0 min" for a real meeting.
    [0.3, '1 s'],
    [24, '24 s'],
    [59.7, '59 s'],
    [60, '1 min'],
    [89, '1 min'],
    [42 * 60, '42 min'],
    [59 * 60 + 29, '59 min'],
    [59 * 60 + 30, '1h 0m'],
    [3900, '1h 5m'],
    [2 * 3600 + 59 * 60 + 40, '3h 0m'],
    [26 * 3600, '26h 0m'],
  ])('%s seconds read %j', (seconds, expected) => {
    expect(formatDuration(seconds)).toBe(expected);
  });
});

describe('formatClock', () => {
  it.each([
    [0, '00:00'],
    [999, '00:00'],
    [65_000, '01:05'],
    [59 * 60_000 + 59_999, '59:59'],
    [3_600_000, '1:00:00'],
    [3_723_000, '1:02:03'],
    [36_000_000 + 5000, '10:00:05'],
    [-5000, '00:00'],
    [null, '00:00'],
    [Number.NaN, '00:00'],
  ])('%s ms reads %s', (ms, expected) => {
    expect(formatClock(ms)).toBe(expected);
  });
});

describe('formatDate', () => {
  it('shows short month, day and year in the user’s locale', () => {
    const at = '2026-03-04T10:00:00Z';
    expect(formatDate(at)).toBe(new Date(at).toLocaleDateString(undefined, { month: 'short', day: 'numeric', year: 'numeric' }));
    expect(formatDate(at)).toMatch(/2026/);
  });

  it.each([null, undefined, '', 'not a date'])('%j shows nothing', (value) => {
    expect(formatDate(value)).toBe('');
  });
});
