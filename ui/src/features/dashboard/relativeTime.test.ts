import { describe, expect, it } from 'vitest';
import { relativeTime } from './relativeTime';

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
