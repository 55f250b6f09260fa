// Text as people read it: a "character" is a grapheme (an emoji with its skin tone or family
// members, a letter with its accents), never half of one.

let segmenter: Intl.Segmenter | null = null;

/** The text's graphemes, in order. */
export function graphemes(text: string): string[] {
  segmenter ??= new Intl.Segmenter(undefined, { granularity: 'grapheme' });
  return Array.from(segmenter.segment(text), (s) => s.segment);
}

/** The first `count` graphemes, followed by "…" when the text was longer. */
export function cutText(text: string, count: number): string {
  const parts = graphemes(text);
  return parts.length > count ? `${parts.slice(0, count).join('')}…` : text;
}

/** The first grapheme of the first non-empty text, upper-cased; "?" when all are empty. */
export function initialOf(...texts: Array<string | null | undefined>): string {
  const source = texts.map((t) => t?.trim() ?? '').find((t) => t !== '') ?? '';
  return (graphemes(source)[0] ?? '?').toUpperCase();
}

/** The first graphemes of the first two words, upper-cased ("AB" from "Ana Bell"); "?" for none. */
export function initialsOf(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return '?';
  return words
    .slice(0, 2)
    .map((w) => (graphemes(w)[0] ?? '').toUpperCase())
    .join('');
}
