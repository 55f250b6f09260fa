import type { DraftChannel } from './api';

// Follow-up drafts come as light markdown. Each channel gets the markers it understands: WhatsApp
// and Slack bold with single asterisks, e-mail is plain text. Every pattern below works on one line,
// and each enclosed run stops at the next marker character, so no input makes them backtrack far.

const BULLET = /^(\s*)[*+-][ \t]+/;
const HEADING = /^#{1,6}[ \t]+/;
const BOLD_STARS = /\*\*([^*\n]+)\*\*/g;
const BOLD_UNDERSCORES = /__([^_\n]+)__/g;
// A single marker counts only where a word starts: at the line's start, after a blank or "(".
const ITALIC_STARS = /(^|[\s(])\*([^*\n]+)\*/g;
const ITALIC_UNDERSCORES = /(^|[\s(])_([^_\n]+)_/g;

function formatLine(line: string, channel: DraftChannel): string {
  let out = line.replace(BULLET, '$1• ').replace(HEADING, '');
  const bold = channel === 'email' ? '$1' : '*$1*';
  out = out.replace(BOLD_STARS, bold).replace(BOLD_UNDERSCORES, bold);
  if (channel === 'email') out = out.replace(ITALIC_STARS, '$1$2').replace(ITALIC_UNDERSCORES, '$1$2');
  return out;
}

/** The draft as its channel shows it; '' for an empty draft. */
export function formatDraft(draft: string | null | undefined, channel: DraftChannel): string {
  if (!draft) return '';
  const lines = draft.replace(/\r\n?/g, '\n').split('\n');
  return lines
    .map((line) => formatLine(line, channel))
    .join('\n')
    .replace(/\n{3,}/g, '\n\n')
    .trimEnd();
}

const SUBJECT = /^[ \t]*subject[ \t]*:/i;

/** A mail link for a formatted e-mail draft; a first line "Subject: …" becomes the subject. */
export function mailLink(emailDraft: string): string {
  let subject = '';
  let body = emailDraft;
  const newline = emailDraft.indexOf('\n');
  const first = newline === -1 ? emailDraft : emailDraft.slice(0, newline);
  const match = SUBJECT.exec(first);
  if (match) {
    subject = first.slice(match[0].length).trim();
    body = newline === -1 ? '' : emailDraft.slice(newline + 1);
    if (body.startsWith('\n')) body = body.slice(1);
    else if (/^[ \t]+\n/.test(body)) body = body.slice(body.indexOf('\n') + 1);
  }
  const params = [];
  if (subject) params.push(`subject=${encodeURIComponent(subject)}`);
  if (body) params.push(`body=${encodeURIComponent(body)}`);
  return params.length ? `mailto:?${params.join('&')}` : 'mailto:';
}
