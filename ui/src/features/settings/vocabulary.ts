// Custom vocabulary: the terms the recognizer should spell the user's way.

export const MAX_TERMS = 100;
export const MAX_TERM_LENGTH = 60;

/**
 * The list after adding what was typed: trimmed and cut to the longest term; nothing is added when
 * it is blank, already there in any letter case, or the list is full. `clear` tells the field to
 * empty, which it does for every non-blank entry.
 */
export function addTerm(terms: readonly string[], typed: string): { terms: readonly string[]; clear: boolean } {
  const term = typed.trim().slice(0, MAX_TERM_LENGTH);
  if (!term) return { terms, clear: false };
  const lower = term.toLowerCase();
  if (terms.length >= MAX_TERMS || terms.some((t) => t.toLowerCase() === lower)) return { terms, clear: true };
  return { terms: [...terms, term], clear: true };
}

/** Only the digits of a phone number, as the service and the WhatsApp links want it. */
export const digitsOnly = (value: string) => value.replace(/\D/g, '');
