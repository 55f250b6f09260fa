import { describe, expect, it } from 'vitest';
import { cutText, initialOf, initialsOf } from './text';

describe('graphemes, not code units', () => {
  it.each([
    ['a skin-toned emoji name', ['👩🏽‍💻 Priya'], '👩🏽‍💻'],
    ['a flag', ['🇮🇳 Team'], '🇮🇳'],
    ['an accented letter written as two code points', ['e\u0301lodie'], 'E\u0301'],
    ['Arabic', ['سارة'], 'س'],
    ['the e-mail when the name is blank', ['  ', 'zoe@example.com'], 'Z'],
    ['nothing at all', [null, ''], '?'],
  ])('initialOf: %s', (_label, texts, expected) => expect(initialOf(...texts)).toBe(expected));

  it('initialsOf keeps an emoji word whole', () => expect(initialsOf('🧑‍🚀 Ana Lopez')).toBe('🧑‍🚀A'));

  it('cuts after whole graphemes only, marking the cut', () => {
    const title = 'Offsite 👨‍👩‍👧‍👦 planning';
    expect(cutText(title, 9)).toBe('Offsite 👨‍👩‍👧‍👦…');
    expect(cutText('Short', 20)).toBe('Short');
    expect(cutText('x'.repeat(21), 20)).toBe(`${'x'.repeat(20)}…`);
  });
});
