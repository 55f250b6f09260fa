import type { App } from '../app.js';
import { check, ShareRequest, type ShareState } from '@lumra/contracts';
import { READ_ONLY_POLICY, Router, readJson, sendHtml, sendJson, valid } from '../http.js';
import { storedSummary, storedTranscript } from '../meetingModel.js';
import { ownMeeting } from '../meetings.js';
import type { MeetingRow } from '../stores/meetingStore.js';
import { escapeHtml, page } from '../pages.js';
import { sha256Hex } from '../secrets.js';
import { parseSummary, type Run, type SummaryBlock } from '../summaryModel.js';

// A read-only copy of a meeting behind an unguessable link. The page escapes every text it shows
// (the summary is rebuilt from its blocks) and is served under a policy that lets nothing run.

const SHARE_PATH = '/share/';

function clock(ms: number): string {
  const total = Math.floor(ms / 1000);
  const pad = (n: number) => String(n).padStart(2, '0');
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  return h ? `${h}:${pad(m)}:${pad(total % 60)}` : `${m}:${pad(total % 60)}`;
}

/** A run as escaped text with its emphasis; a link shows as its text (the page sends nobody elsewhere). */
function runHtml(run: Run): string {
  if (run.text === '\n') return '<br>';
  let html = escapeHtml(run.text);
  if (run.marks.includes('em')) html = `<em>${html}</em>`;
  if (run.marks.includes('strong')) html = `<strong>${html}</strong>`;
  return html;
}

/** The summary's blocks as the page's own markup: every text escaped, no attribute from the summary kept. */
function summaryBlocks(blocks: SummaryBlock[]): string {
  const runs = (list: Run[]) => list.map(runHtml).join('');
  return blocks
    .map((block) => {
      if (block.kind === 'heading') return `<h3>${runs(block.runs)}</h3>`;
      if (block.kind === 'paragraph') return `<p>${runs(block.runs)}</p>`;
      const tag = block.ordered ? 'ol' : 'ul';
      return `<${tag}>${block.items.map((item) => `<li>${runs(item)}</li>`).join('')}</${tag}>`;
    })
    .join('');
}

export function sharedPage(row: MeetingRow, includeTranscript: boolean): string {
  const summary = storedSummary(row.summary);
  const transcript = includeTranscript ? storedTranscript(row.transcript) : null;
  const title = row.title ?? (summary?.title || 'Untitled meeting');
  const parts = [`<h1>${escapeHtml(title)}</h1>`, `<p class="note">A read-only copy shared from Lumra · ${escapeHtml(row.created_at.slice(0, 10))}</p>`];
  const blocks = parseSummary(summary?.summaryHtml ?? '');
  parts.push('<h2>Summary</h2>', blocks.length ? summaryBlocks(blocks) : '<p>No summary.</p>');
  if (summary?.actionItems.length) {
    const items = summary.actionItems.map(
      (item) => `<li>${item.completed ? '✓ ' : ''}${escapeHtml(item.task)}${item.owner ? ` — ${escapeHtml(item.owner)}` : ''}</li>`,
    );
    parts.push('<h2>Action items</h2>', `<ul>${items.join('')}</ul>`);
  }
  if (transcript?.segments.length) {
    const lines = transcript.segments.map(
      (s) => `<p><span class="time">${clock(s.startMs)}</span> ${s.speaker ? `<strong>${escapeHtml(s.speaker)}:</strong> ` : ''}${escapeHtml(s.text)}</p>`,
    );
    parts.push('<h2>Transcript</h2>', lines.join(''));
  }
  return page(title, parts.join('\n'), '<meta name="referrer" content="no-referrer"><style>main{width:min(760px,calc(100vw - 32px))}.time{color:#56605a;font-variant-numeric:tabular-nums}</style>');
}

export function addSharingRoutes(router: Router, app: App): void {
  const urlOf = (token: string) => `${app.config.publicOrigin}${SHARE_PATH}${token}`;
  const linkOf = (linkId: string) => urlOf(app.shareLinks.tokenOf(linkId));

  router.add('GET', '/api/meetings/:id/share', ({ res, params, userId }) => {
    const share = app.shares.ofMeeting(ownMeeting(app, params.id!, userId).id);
    // A link made before tokens were signed still works, but the service cannot show it again.
    sendJson(res, 200, { url: share?.linkId ? linkOf(share.linkId) : null, includeTranscript: share?.includeTranscript ?? true } satisfies ShareState);
  });

  // One link per meeting: asking again keeps the link and updates what it includes.
  router.add('POST', '/api/meetings/:id/share', async ({ req, res, params, userId }) => {
    const row = ownMeeting(app, params.id!, userId);
    const include = valid(check(ShareRequest, await readJson(req))).includeTranscript !== false;
    const existing = app.shares.ofMeeting(row.id);
    if (existing?.linkId) {
      app.shares.include(row.id, include);
      return sendJson(res, 200, { url: linkOf(existing.linkId), includeTranscript: include });
    }
    const link = app.shareLinks.newLink();
    app.shares.put({ tokenHash: link.tokenHash, meetingId: row.id, userId, linkId: link.linkId, includeTranscript: include, at: app.clock.iso() });
    sendJson(res, 200, { url: urlOf(link.token), includeTranscript: include });
  });

  router.add('DELETE', '/api/meetings/:id/share', ({ res, params, userId }) => {
    app.shares.revoke(ownMeeting(app, params.id!, userId).id);
    sendJson(res, 200, { ok: true });
  });

  router.add(
    'GET',
    `${SHARE_PATH}:token`,
    ({ res, params }) => {
      const share = app.shares.byTokenHash(sha256Hex(params.token!));
      if (!share) {
        return sendHtml(res, 404, page('Link not available', '<h1>This link is not available</h1><p>It was turned off, or it never existed.</p>'), READ_ONLY_POLICY);
      }
      sendHtml(res, 200, sharedPage(ownMeeting(app, share.meetingId, share.userId), share.includeTranscript), READ_ONLY_POLICY);
    },
    false,
  );
}
