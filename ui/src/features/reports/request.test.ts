import { describe, expect, it } from 'vitest';
import { reportRequest, scopeLine, type ScopeInput } from './request';

const input = (over: Partial<ScopeInput>): ScopeInput => ({ scope: 'recent', topic: '', from: '', to: '', ...over });

describe('reportRequest', () => {
  it.each([
    ['recent sends an empty body', input({ topic: 'ignored', from: '2026-01-01' }), { body: {} }],
    ['topic sends the trimmed topic', input({ scope: 'topic', topic: '  pricing ' }), { body: { topic: 'pricing' } }],
    ['a blank topic is refused', input({ scope: 'topic', topic: '   ' }), { refused: 'Type a topic to report on.' }],
    ['a range with only a start sends from alone', input({ scope: 'range', from: '2026-03-01' }), { body: { from: '2026-03-01' } }],
    ['a range with only an end sends to alone', input({ scope: 'range', to: '2026-03-31' }), { body: { to: '2026-03-31' } }],
    ['a one-day range is fine', input({ scope: 'range', from: '2026-03-01', to: '2026-03-01' }), { body: { from: '2026-03-01', to: '2026-03-01' } }],
    ['a start after the end is refused', input({ scope: 'range', from: '2026-03-02', to: '2026-03-01' }), { refused: 'The start date is after the end date.' }],
    ['a range without dates is refused', input({ scope: 'range' }), { refused: 'Pick a start or an end date.' }],
  ])('%s', (_label, scope, expected) => expect(reportRequest(scope)).toEqual(expected));
});

describe('scopeLine', () => {
  it.each([
    ['Topic: pricing', 1, 'Topic: pricing · 1 meeting'],
    ['Recent meetings', 0, 'Recent meetings · 0 meetings'],
    [null, 3, 'Report · 3 meetings'],
  ])('%s with %i', (scope, n, line) => expect(scopeLine(scope, n)).toBe(line));
});
