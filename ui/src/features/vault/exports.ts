import { suggestPrintTitle } from '../../lib/bridge';
import { formatClock, formatDate, formatDuration } from '../../lib/format';
import type { ActionItem, MeetingDetail, Segment } from './api';
import { sanitizeSummaryHtml } from './sanitizeSummaryHtml';
import { escapeHtml } from './escapeHtml';

// The meeting's exports: two CSV files and a printable document. Spreadsheets run a cell that
// starts with a formula character (a tab or carriage return can hide one), so such cells get an
// apostrophe in front.

const FORMULA_START = /^[=+\-@\t\r]/;

export function csvCell(value: string | null | undefined): string {
  const text = value ?? '';
  const safe = FORMULA_START.test(text) ? `'${text}` : text;
  return `"${safe.replace(/"/g, '""')}"`;
}

/** The file's text: a byte-order mark so spreadsheets read UTF-8, rows ended by CR LF. */
export function csvText(rows: Array<Array<string | null | undefined>>): string {
  return '\uFEFF' + rows.map((row) => row.map(csvCell).join(',')).join('\r\n');
}

/** "q3-planning-transcript.csv" from "Q3 Planning!"; "meeting-…" when the title leaves nothing. */
export function csvFileName(title: string | null | undefined, suffix: 'action-items' | 'transcript'): string {
  const base = (title ?? '')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-|-$/g, '')
    .slice(0, 60)
    .replace(/-$/, '');
  return `${base || 'meeting'}-${suffix}.csv`;
}

export function actionItemsCsv(items: ActionItem[]): string {
  return csvText([['Task', 'Owner', 'Status'], ...items.map((i) => [i.task, i.owner, i.completed ? 'Done' : 'Open'])]);
}

export function transcriptCsv(segments: Segment[]): string {
  return csvText([['Timestamp', 'Speaker', 'Text'], ...segments.map((s) => [formatClock(s.startMs), s.speaker, s.text])]);
}

const AUDIO_EXTENSIONS: Record<string, string> = {
  'audio/wav': '.wav',
  'audio/x-wav': '.wav',
  'audio/wave': '.wav',
  'audio/vnd.wave': '.wav',
  'audio/webm': '.webm',
  'audio/ogg': '.ogg',
  'audio/flac': '.flac',
  'audio/mpeg': '.mp3',
  'audio/mp4': '.m4a',
  'audio/x-m4a': '.m4a',
  'audio/aac': '.aac',
};

/** The recording's file name; the extension follows what the service says the file is. */
export function recordingFileName(name: string | null | undefined, contentType: string | null | undefined): string {
  const base = (name ?? '')
    .trim()
    .replace(/[^A-Za-z0-9_.-]+/g, '-')
    .replace(/^-+/, '')
    .slice(0, 80);
  const type = (contentType ?? '').split(';')[0]!.trim().toLowerCase();
  return `${base.replace(/-+$/, '') || 'lumra-recording'}${AUDIO_EXTENSIONS[type] ?? '.webm'}`;
}

/** Offers a file for download through a temporary link; its address is released a second later. */
export function downloadFile(name: string, blob: Blob): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  window.setTimeout(() => URL.revokeObjectURL(url), 1000);
}

export function downloadCsv(name: string, text: string): void {
  downloadFile(name, new Blob([text], { type: 'text/csv;charset=utf-8;' }));
}

export function sentimentClass(sentiment: string): 'positive' | 'negative' | 'neutral' {
  const s = sentiment.toLowerCase();
  if (['pos', 'happy', 'good', 'excite'].some((w) => s.includes(w))) return 'positive';
  if (['neg', 'tense', 'frustr', 'angr', 'bad'].some((w) => s.includes(w))) return 'negative';
  return 'neutral';
}

const PRINT_STYLE = `
@page { margin: 16mm; }
* { -webkit-print-color-adjust: exact; print-color-adjust: exact; box-sizing: border-box; }
body { font: 11pt/1.5 system-ui, sans-serif; color: #17201b; margin: 0; }
.mast { display: flex; justify-content: space-between; border-bottom: 2px solid #1f4d3a; padding-bottom: 6px; }
.brand { font-weight: 700; color: #1f4d3a; font-size: 14pt; }
.mast span:last-child { color: #4d5852; }
h1 { font-size: 20pt; margin: 14px 0 8px; }
h2 { font-size: 13pt; margin: 20px 0 8px; color: #1f4d3a; break-after: avoid; }
.chips, .tags { display: flex; flex-wrap: wrap; gap: 6px; padding: 0; margin: 0 0 8px; list-style: none; }
.chips li, .tags li { border: 1px solid #e3dfd5; border-radius: 999px; padding: 2px 10px; font-size: 9.5pt; }
.tags li { background: #e4efe8; border-color: #e4efe8; }
.badge.positive { background: #e2f5ea; color: #17603a; }
.badge.negative { background: #fbe4e4; color: #8a1f1f; }
.badge.neutral { background: #eeeef2; }
.items { list-style: none; padding: 0; }
.items li { display: flex; gap: 8px; padding: 3px 0; }
.box { display: inline-block; width: 14px; height: 14px; border: 1.5px solid #1f4d3a; border-radius: 3px; text-align: center; line-height: 12px; font-size: 10pt; flex: none; }
.done .task { text-decoration: line-through; color: #4d5852; }
.owner { color: #4d5852; }
.moment { margin: 0 0 10px; break-inside: avoid; }
blockquote { margin: 4px 0; padding: 4px 10px; border-left: 3px solid #1f4d3a; background: #fbfaf7; }
.line { display: grid; grid-template-columns: 60px 1fr; gap: 8px; padding: 2px 0; break-inside: avoid; }
.time { color: #4d5852; font-variant-numeric: tabular-nums; }
.speaker { font-weight: 600; }
footer { margin-top: 28px; border-top: 1px solid #e3dfd5; padding-top: 6px; color: #4d5852; font-size: 9pt; display: flex; justify-content: space-between; }
`;

/** The printable document of a meeting: every text escaped, the summary sanitised. */
export function printDocument(detail: MeetingDetail, today: Date = new Date()): string {
  const { meeting, summary, insights, transcript } = detail;
  const title = printTitle(detail);
  const chips: string[] = [];
  const created = formatDate(meeting.createdAt);
  if (created) chips.push(`📅 ${escapeHtml(created)}`);
  const where = meeting.platform || meeting.source;
  if (where) chips.push(escapeHtml(where));
  const duration = formatDuration(meeting.durationSeconds);
  if (duration) chips.push(`⏱ ${escapeHtml(duration)}`);
  const speakers = insights?.conversation?.totalSpeakers;
  if (typeof speakers === 'number' && speakers > 0) chips.push(`👥 ${speakers} ${speakers === 1 ? 'speaker' : 'speakers'}`);
  const chipItems = chips.map((c) => `<li>${c}</li>`);
  if (summary?.sentiment) chipItems.push(`<li class="badge ${sentimentClass(summary.sentiment)}">${escapeHtml(summary.sentiment)}</li>`);

  const topics = (insights?.topics ?? []).filter((t) => t.label).slice(0, 12);
  const html = summary?.summaryHtml?.trim() ? sanitizeSummaryHtml(summary.summaryHtml) : '<p>No summary available.</p>';
  const items = summary?.actionItems ?? [];
  const moments = (insights?.keyMoments ?? []).filter((m) => m.quote || m.label).slice(0, 10);
  const lines = transcript?.segments ?? [];
  const parts = [
    `<header class="mast"><span class="brand">Lumra</span><span>Meeting Notes</span></header>`,
    `<h1>${escapeHtml(title)}</h1>`,
    `<ul class="chips">${chipItems.join('')}</ul>`,
    topics.length ? `<ul class="tags">${topics.map((t) => `<li>${escapeHtml(t.label)}</li>`).join('')}</ul>` : '',
    `<section><h2>Summary</h2>${html}</section>`,
    items.length
      ? `<section><h2>Action Items</h2><ul class="items">${items
          .map(
            (i) =>
              `<li class="${i.completed ? 'done' : ''}"><span class="box">${i.completed ? '✓' : ''}</span><span class="task">${escapeHtml(i.task)}</span>${
                i.owner ? `<span class="owner">${escapeHtml(i.owner)}</span>` : ''
              }</li>`,
          )
          .join('')}</ul></section>`
      : '',
    moments.length
      ? `<section><h2>Key Moments</h2>${moments
          .map(
            (m) =>
              `<div class="moment"><strong>${escapeHtml(m.label)}</strong> <span class="time">${formatClock(m.startMs)}</span>${
                m.quote ? `<blockquote>${escapeHtml(m.quote)}</blockquote>` : ''
              }${m.speaker ? `<div class="owner">— ${escapeHtml(m.speaker)}</div>` : ''}</div>`,
          )
          .join('')}</section>`
      : '',
    lines.length
      ? `<section><h2>Transcript</h2>${lines
          .map(
            (s) =>
              `<div class="line"><span class="time">${formatClock(s.startMs)}</span><span>${
                s.speaker ? `<span class="speaker">${escapeHtml(s.speaker)}:</span> ` : ''
              }${escapeHtml(s.text)}</span></div>`,
          )
          .join('')}</section>`
      : '',
    `<footer><span>Generated by Lumra</span><span>${escapeHtml(today.toLocaleDateString('en-US', { year: 'numeric', month: 'long', day: 'numeric' }))}</span></footer>`,
  ];
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${escapeHtml(title)}</title><style>${PRINT_STYLE}</style></head><body>${parts.join('')}</body></html>`;
}

/** The printed document's title, which also names its file when it is printed to one. */
function printTitle({ meeting, summary }: MeetingDetail): string {
  return meeting.title || summary?.title || 'Untitled meeting';
}

/**
 * Prints the document from an invisible frame. The frame goes a second after printing ends, and
 * after a minute at the latest (some engines never report the end of printing).
 */
export function printMeeting(detail: MeetingDetail): void {
  const frame = document.createElement('iframe');
  frame.setAttribute('aria-hidden', 'true');
  frame.title = 'Print';
  frame.style.cssText = 'position:fixed;right:0;bottom:0;width:0;height:0;border:0;';
  document.body.appendChild(frame);
  const doc = frame.contentDocument;
  const win = frame.contentWindow;
  if (!doc || !win) {
    frame.remove();
    return;
  }
  doc.open();
  doc.write(printDocument(detail));
  doc.close();
  // The window's print dialog then proposes the meeting's title as the file name; without it, its own.
  suggestPrintTitle(printTitle(detail)).catch(() => undefined);
  let removed = false;
  const remove = () => {
    if (removed) return;
    removed = true;
    frame.remove();
  };
  const latest = window.setTimeout(remove, 60_000);
  win.addEventListener('afterprint', () => {
    window.clearTimeout(latest);
    window.setTimeout(remove, 1000);
  });
  window.setTimeout(() => {
    if (removed) return;
    win.focus();
    win.print();
  }, 250);
}
