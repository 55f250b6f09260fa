import { describe, expect, it } from 'vitest';
import { MAX_TERMS, addTerm, digitsOnly } from './vocabulary';

describe('addTerm', () => {
  const full = Array.from({ length: MAX_TERMS }, (_, i) => `term ${i}`);
  it.each([
    ['a new term, trimmed', ['GST'], '  Lumra ', ['GST', 'Lumra'], true],
    ['the same term in other letter case', ['GST'], 'gst', ['GST'], true],
    ['a blank entry', ['GST'], '   ', ['GST'], false],
    ['a term over 60 characters, cut', [], 'x'.repeat(75), ['x'.repeat(60)], true],
    ['a 101st term', full, 'one more', full, true],
  ])('%s', (_, terms, typed, expected, clear) => {
    const result = addTerm(terms, typed);
    expect(result.terms).toEqual(expected);
    expect(result.clear).toBe(clear);
  });
});

describe('digitsOnly', () => {
  it.each([
    ['+91 98765-43210', '919876543210'],
    ['(0) 20 7946 0018', '02079460018'],
    ['', ''],
  ])('%j → %j', (typed, stored) => {
    expect(digitsOnly(typed)).toBe(stored);
  });
});
