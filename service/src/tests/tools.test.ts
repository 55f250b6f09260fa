import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { caller, useService } from './support.js';

const harness = useService();
const { newAccount, as, plant } = caller(harness);

const SUMMARY = {
  summaryHtml: '<h4>Plan</h4><p>Ship <strong>Friday</strong>.</p>',
  actionItems: [{ task: 'Write notes', owner: 'Asha', completed: false }],
  followupDrafts: { email: 'Hi team', whatsapp: '', slack: 'Posted' },
  sentiment: 'positive',
};
const TRANSCRIPT = { segments: [{ speaker: 'Asha', text: 'Let us ship on Friday.', startMs: 65_000, endMs: 70_000 }] };

describe('regenerate', () => {
  it('checks the template, says plainly it does not summarise, and keeps items, drafts and the summary', async () => {
    const { email, token } = await newAccount();
    const api = as(token);
    const { meeting } = await plant(email, { title: 'Plan', summary: SUMMARY, transcript: TRANSCRIPT });
    const bare = await plant(email, { title: 'No transcript', summary: SUMMARY });
    const refused: Array<[string, unknown, number]> = [
      [meeting.id, {}, 400],
      [meeting.id, { template: 'poem' }, 400],
      [meeting.id, { template: 'custom' }, 400],
      [meeting.id, { customPrompt: '   ' }, 400],
      [bare.meeting.id, { template: 'general' }, 422],
    ];
    for (const [id, body, status] of refused) {
      const reply = await api('POST', `/api/meetings/${id}/regenerate`, body);
      assert.equal(reply.status, status, JSON.stringify(body));
      assert.equal(typeof reply.body.error, 'string');
    }
    type Reply = { summary: typeof SUMMARY & { actionItems: Array<{ task: string }> } };
    const sales = await api<Reply>('POST', `/api/meetings/${meeting.id}/regenerate`, { template: 'sales' });
    assert.match(sales.body.summary.summaryHtml, /^<p data-standin-note="">Lumra’s local stand-in does not summarise, so it could not rewrite this summary with the “Sales call” template\./);
    const custom = await api<Reply>('POST', `/api/meetings/${meeting.id}/regenerate`, { customPrompt: 'Only <risks>' });
    const html = custom.body.summary.summaryHtml;
    assert.match(html, /with your own instructions \(“Only &#60;risks&#62;”\)/);
    assert.equal(html.match(/data-standin-note/g)!.length, 1, 'one note, not one per regeneration');
    assert.ok(html.endsWith(SUMMARY.summaryHtml));
    assert.deepEqual(custom.body.summary.followupDrafts, SUMMARY.followupDrafts);
    assert.deepEqual(custom.body.summary.actionItems.map((i) => i.task), ['Write notes']);
    const stored = (await api<Reply>('GET', `/api/meetings/${meeting.id}`)).body.summary;
    assert.equal(stored.summaryHtml, html);
  });
});

describe('share', () => {
  const hostile = '<script>alert(1)</script><img src=x onerror=alert(2)>';

  it('makes one link per meeting whose read-only page escapes everything under a strict policy, gone after revoking', async () => {
    const { email, token } = await newAccount();
    const api = as(token);
    const { meeting } = await plant(email, {
      title: `Title ${hostile}`,
      summary: { ...SUMMARY, summaryHtml: `<p>Kept text</p>${hostile}<p onclick="x()">More</p><ul><li title="a > b">An <b>item</b></li></ul>`, actionItems: [{ task: hostile, owner: '"><b>', completed: true }] },
      transcript: { segments: [{ speaker: '<i>Eve</i>', text: hostile, startMs: 65_000, endMs: 66_000 }] },
    });
    assert.deepEqual((await api('GET', `/api/meetings/${meeting.id}/share`)).body, { url: null, includeTranscript: true });
    const created = await api<{ url: string; includeTranscript: boolean }>('POST', `/api/meetings/${meeting.id}/share`, { includeTranscript: true });
    assert.match(created.body.url, /\/share\/[A-Za-z0-9_-]{40,}$/);
    assert.deepEqual((await api('GET', `/api/meetings/${meeting.id}/share`)).body, created.body);
    const linkToken = created.body.url.split('/share/')[1]!;
    const stored = JSON.stringify(harness.service.app.db.prepare('SELECT * FROM shares').all());
    assert.ok(!stored.includes(linkToken), 'the token is not stored');

    const shared = await fetch(created.body.url);
    assert.equal(shared.status, 200);
    assert.match(shared.headers.get('content-security-policy') ?? '', /default-src 'none'.*form-action 'none'.*frame-ancestors 'none'/);
    assert.equal(shared.headers.get('x-content-type-options'), 'nosniff');
    const page = await shared.text();
    for (const forbidden of ['<script', '<img', '<i>', '<b>', '<p>alert(1)']) assert.ok(!page.includes(forbidden), forbidden);
    assert.doesNotMatch(page, /<[a-z][^>]*\son[a-z]+=/i, 'no element carries an event handler');
    for (const shown of ['Kept text', 'More', '<ul><li>An <strong>item</strong></li></ul>', '&#60;script&#62;alert(1)&#60;/script&#62;', '&#60;i&#62;Eve&#60;/i&#62;:', '1:05']) assert.ok(page.includes(shown), shown);

    const again = await api<{ url: string }>('POST', `/api/meetings/${meeting.id}/share`, { includeTranscript: false });
    assert.equal(again.body.url, created.body.url, 'asking again keeps the link');
    assert.ok(!(await (await fetch(created.body.url)).text()).includes('Transcript'), 'no transcript when not included');

    const stranger = await newAccount();
    assert.equal((await as(stranger.token)('DELETE', `/api/meetings/${meeting.id}/share`)).status, 404);
    assert.equal((await api('DELETE', `/api/meetings/${meeting.id}/share`)).status, 200);
    const gone = await fetch(created.body.url);
    assert.equal(gone.status, 404);
    assert.match(gone.headers.get('content-security-policy') ?? '', /default-src 'none'/);
    assert.equal((await fetch(`${harness.base}/share/not-a-token`)).status, 404);
  });
});
