/** Text made safe to place inside HTML markup, in element content and quoted attributes alike. */
export const escapeHtml = (text: string | number | null | undefined): string =>
  String(text ?? '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
