import assert from 'node:assert/strict';
import fs from 'node:fs';
import { describe, it } from 'node:test';
import { caller, useService } from './support.js';

const harness = useService();
const { newAccount, as, plant } = caller(harness);

const FULL_SUMMARY = {
  title: 'Pricing review',
  summaryHtml: '<p>We agreed on <strong>annual</strong> billing.</p>',
  actionItems: [
    { id: 'kept-id', task: 'Send the quote', owner: 'Asha', completed: false },
    { task: 'Book the room', owner: null, completed: true },
  ],
  followupDrafts: { email: 'Subject: Quote\n\nHi all', whatsapp: 'Quote coming', slack: '' },
  sentiment: 'positive',
};

interface Detail {
  meeting: { id: string; title: string | null; platform: string | null; status: string };
  summary: typeof FULL_SUMMARY & { actionItems: Array<{ id: string; task: string; completed: boolean }> };
  transcript: { segments: Array<{ speaker: string | null; text: string }> } | null;
  insights: { speakerInsights: Array<Record<string, unknown>>; conversation: { totalSpeakers: number }; topics: unknown[] } | null;
}

describe('meeting input checks', () => {
  it('refuse bad shapes with a 400 and an error text', async () => {
    const { email, token } = await newAccount();
    const call = as(token);
    const { meeting } = await plant(email, { title: 'Checks', summary: FULL_SUMMARY });
    const cases: Array<[string, string, unknown]> = [
      ['POST', '/api/meetings', { platform: 'desktop' }],
      ['POST', '/api/meetings', { source: 'desktop' }],
      ['POST', '/api/meetings', { source: 'Not a name!', platform: 'x' }],
      ['POST', '/api/meetings', { source: 'web', manual: true, title: 42 }],
      ['GET', '/api/meetings?limit=ten', undefined],
      ['GET', '/api/meetings?limit=0', undefined],
      ['GET', '/api/meetings?offset=-5', undefined],
      ['PATCH', `/api/meetings/${meeting.id}`, {}],
      ['PATCH', `/api/meetings/${meeting.id}`, { title: ['x'] }],
      ['PATCH', `/api/meetings/${meeting.id}`, { summary: 'text' }],
      ['PATCH', `/api/meetings/${meeting.id}`, { summary: { actionItems: 'none' } }],
      ['PATCH', `/api/meetings/${meeting.id}`, { summary: { actionItems: [{ task: 7 }] } }],
      ['PATCH', `/api/meetings/${meeting.id}`, { summary: { actionItems: [{ task: 'x', completed: 'yes' }] } }],
      ['PATCH', `/api/meetings/${meeting.id}`, { summary: { followupDrafts: { email: 3 } } }],
      ['PATCH', `/api/meetings/${meeting.id}`, { transcript: [] }],
      ['PATCH', `/api/meetings/${meeting.id}`, { transcript: { segments: [{ text: 'hi', startMs: -1 }] } }],
      ['PATCH', `/api/meetings/${meeting.id}`, { transcript: { segments: [{ text: 'hi', startMs: 900, endMs: 100 }] } }],
      ['POST', `/api/meetings/${meeting.id}/send`, { channel: 'sms', to: ['a@b.co'] }],
      ['POST', `/api/meetings/${meeting.id}/send`, { channel: 'email', to: [] }],
      ['POST', `/api/meetings/${meeting.id}/send`, { channel: 'email', to: ['a@b.co', 'not an address'] }],
    ];
    for (const [method, pathname, body] of cases) {
      const reply = await call<{ error?: string }>(method, pathname, body);
      assert.equal(reply.status, 400, `${method} ${pathname} ${JSON.stringify(body)}`);
      assert.equal(typeof reply.body.error, 'string');
    }
    const unchanged = await call<Detail>('GET', `/api/meetings/${meeting.id}`);
    assert.equal(unchanged.body.summary.summaryHtml, FULL_SUMMARY.summaryHtml);
  });

  it('a blank note needs no platform and is ready at once', async () => {
    const { token } = await newAccount();
    const reply = await as(token)<Detail>('POST', '/api/meetings', { source: 'web', manual: true, title: 'Untitled note' });
    assert.equal(reply.status, 200);
    assert.deepEqual(
      { title: reply.body.meeting.title, platform: reply.body.meeting.platform, status: reply.body.meeting.status },
      { title: 'Untitled note', platform: null, status: 'ready' },
    );
  });
});

describe('meeting changes', () => {
  it('merge: ticked items alone keep the HTML, title, drafts and sentiment; every item has an id', async () => {
    const { email, token } = await newAccount();
    const call = as(token);
    const { meeting } = await plant(email, { title: 'Merge', summary: FULL_SUMMARY });
    const before = (await call<Detail>('GET', `/api/meetings/${meeting.id}`)).body.summary;
    const ids = before.actionItems.map((item) => item.id);
    assert.equal(ids[0], 'kept-id');
    assert.match(ids[1]!, /^ai_/);

    const ticked = before.actionItems.map((item) => ({ ...item, completed: true }));
    ticked.push({ task: 'New task', owner: null, completed: false } as (typeof ticked)[number]);
    await call('PATCH', `/api/meetings/${meeting.id}`, { summary: { actionItems: ticked } });
    await call('PATCH', `/api/meetings/${meeting.id}`, { summary: { followupDrafts: { slack: 'Posted' } } });
    const after = (await call<Detail>('GET', `/api/meetings/${meeting.id}`)).body;
    assert.equal(after.summary.summaryHtml, FULL_SUMMARY.summaryHtml);
    assert.equal(after.summary.title, FULL_SUMMARY.title);
    assert.equal(after.summary.sentiment, 'positive');
    assert.deepEqual(after.summary.followupDrafts, { ...FULL_SUMMARY.followupDrafts, slack: 'Posted' });
    assert.deepEqual(after.summary.actionItems.slice(0, 2).map((i) => [i.id, i.completed]), [[ids[0], true], [ids[1], true]]);
    assert.match(after.summary.actionItems[2]!.id, /^ai_/);
    assert.equal(after.meeting.title, 'Merge');
  });

  it('a title alone keeps the summary; a transcript replaces the lines', async () => {
    const { email, token } = await newAccount();
    const call = as(token);
    const { meeting } = await plant(email, { title: 'Old', summary: FULL_SUMMARY });
    await call('PATCH', `/api/meetings/${meeting.id}`, { title: '  New title  ' });
    await call('PATCH', `/api/meetings/${meeting.id}`, { transcript: { segments: [{ speaker: ' ', text: 'Hello', startMs: 0, endMs: 900 }] } });
    const detail = (await call<Detail>('GET', `/api/meetings/${meeting.id}`)).body;
    assert.equal(detail.meeting.title, 'New title');
    assert.equal(detail.summary.summaryHtml, FULL_SUMMARY.summaryHtml);
    assert.deepEqual(detail.transcript, { segments: [{ speaker: null, text: 'Hello', startMs: 0, endMs: 900 }] });
  });

  it('delete removes the meeting and its stored audio; another account cannot see or delete it', async () => {
    const { email, token } = await newAccount();
    const other = await newAccount();
    const { meeting } = await plant(email, { title: 'With audio', audio: { seconds: 2 } });
    const file = harness.service.app.db.prepare('SELECT upload_file FROM meetings WHERE id = ?').get(meeting.id) as { upload_file: string };
    assert.ok(fs.existsSync(file.upload_file));
    assert.equal((await as(other.token)('GET', `/api/meetings/${meeting.id}`)).status, 404);
    assert.equal((await as(other.token)('DELETE', `/api/meetings/${meeting.id}`)).status, 404);
    assert.equal((await as(token)('DELETE', `/api/meetings/${meeting.id}`)).status, 200);
    assert.equal(fs.existsSync(file.upload_file), false);
    assert.equal((await as(token)('GET', `/api/meetings/${meeting.id}/audio`)).status, 404);
  });
});

describe('meeting list', () => {
  it('pages 130 meetings newest first without overlap, and a refresh of 100', async () => {
    const { email, token } = await newAccount();
    await plant(email, { count: 130, title: 'Planted' });
    const page = async (limit: number, offset: number) =>
      (await as(token)<{ meetings: Array<{ title: string }> }>('GET', `/api/meetings?limit=${limit}&offset=${offset}`)).body.meetings.map((m) => m.title);
    const pages = [await page(50, 0), await page(50, 50), await page(50, 100), await page(50, 130)];
    assert.deepEqual(pages.map((p) => p.length), [50, 50, 30, 0]);
    assert.deepEqual(pages.flat(), Array.from({ length: 130 }, (_, i) => `Planted ${i + 1}`));
    assert.equal((await page(100, 0)).length, 100);
    assert.equal((await page(500, 0)).length, 100, 'at most 100 at once');
  });

  it('searches title, summary text and transcript text; every word must match', async () => {
    const { email, token } = await newAccount();
    await plant(email, {
      meetings: [
        { title: 'Hiring sync' },
        { title: 'Budget', summary: { summaryHtml: '<p>The <em>Acme</em> renewal</p>' } },
        { title: 'Call', transcript: { segments: [{ speaker: 'Ravi', text: 'Acme wants a discount', startMs: 0, endMs: 1 }] } },
      ],
    });
    const titles = async (q: string) =>
      (await as(token)<{ meetings: Array<{ title: string }> }>('GET', `/api/meetings?q=${encodeURIComponent(q)}&mode=semantic`)).body.meetings.map((m) => m.title);
    const cases: Array<[string, string[]]> = [
      ['hiring', ['Hiring sync']],
      ['ACME', ['Budget', 'Call']],
      ['acme discount', ['Call']],
      ['em', []],
      ['nothing like it', []],
    ];
    for (const [q, expected] of cases) assert.deepEqual(await titles(q), expected, q);
  });
});

describe('insights and sending', () => {
  it('insights count talk time, share, longest monologue, questions and speakers from the transcript', async () => {
    const { email, token } = await newAccount();
    const segments = [
      { speaker: 'Asha', text: 'Shall we start?', startMs: 0, endMs: 4000 },
      { speaker: 'Asha', text: 'Good.', startMs: 4000, endMs: 6000 },
      { speaker: 'Ravi', text: 'Yes. Ready? Go?', startMs: 6000, endMs: 8000 },
      { speaker: 'Asha', text: 'Fine', startMs: 8000, endMs: 9000 },
      { speaker: null, text: 'noise', startMs: 9000, endMs: 9500 },
    ];
    const { meeting } = await plant(email, { title: 'Talk', transcript: { segments }, insights: { topics: [{ label: 'Pricing', mentions: 2 }] } });
    const reply = await as(token)<{ insights: Detail['insights'] }>('POST', `/api/meetings/${meeting.id}/insights`);
    assert.deepEqual(reply.body.insights!.speakerInsights, [
      { speaker: 'Asha', talkPct: 78, talkMs: 7000, questions: 1, longestMonologueMs: 6000, sentiment: '' },
      { speaker: 'Ravi', talkPct: 22, talkMs: 2000, questions: 2, longestMonologueMs: 2000, sentiment: '' },
    ]);
    assert.equal(reply.body.insights!.conversation.totalSpeakers, 2);
    assert.deepEqual(reply.body.insights!.topics, [{ label: 'Pricing', mentions: 2 }], 'planted topics are kept');
    const stored = (await as(token)<Detail>('GET', `/api/meetings/${meeting.id}`)).body.insights;
    assert.deepEqual(stored, reply.body.insights);
  });

  it('send writes the message to the outbox and the log, and sends nothing', async () => {
    const { email, token } = await newAccount();
    const { meeting } = await plant(email, { title: 'Notes', summary: FULL_SUMMARY });
    const reply = await as(token)('POST', `/api/meetings/${meeting.id}/send`, { channel: 'email', to: ['a@b.co', ' c@d.co '] });
    assert.equal(reply.status, 200);
    assert.equal(reply.body.delivered, false);
    const outbox = (await (await fetch(`${harness.base}/__test/outbox?email=${encodeURIComponent(email)}`)).json()) as {
      messages: Array<{ to: string[]; subject: string; body: string; meetingId: string }>;
    };
    assert.deepEqual(outbox.messages.map(({ to, subject, body, meetingId }) => ({ to, subject, body, meetingId })), [
      { to: ['a@b.co', 'c@d.co'], subject: 'Meeting notes: Notes', body: FULL_SUMMARY.followupDrafts.email, meetingId: meeting.id },
    ]);
    assert.ok(harness.logLines.some((line) => line.startsWith('[outbox] email to a@b.co, c@d.co')));
  });
});

describe('fixtures for the interface’s tests', () => {
  it('plant every part of a meeting, dates from the pinned clock, and a processing meeting that turns ready', async () => {
    const { email, token } = await newAccount();
    const pin = await fetch(`${harness.base}/__test/clock`, { method: 'POST', body: JSON.stringify({ now: '2026-03-02T10:00:00Z' }) });
    assert.equal(pin.status, 200);
    try {
      const insights = { topics: [{ label: 'Hiring', mentions: 3 }], speakerInsights: [], chapters: [], keyMoments: [], conversation: { totalSpeakers: 0 } };
      const planted = await plant(email, {
        title: 'Full',
        status: 'failed',
        failureReason: 'Planted failure',
        source: 'desktop',
        platform: 'zoom',
        durationSeconds: 65,
        summary: FULL_SUMMARY,
        transcript: { segments: [{ speaker: 'Asha', text: 'Hi', startMs: 0, endMs: 1000 }] },
        insights,
      });
      const detail = (await as(token)<Detail & { meeting: Record<string, unknown> }>('GET', `/api/meetings/${planted.meeting.id}`)).body;
      assert.deepEqual(
        [detail.meeting.status, detail.meeting.failureReason, detail.meeting.createdAt, detail.meeting.platform, detail.meeting.durationSeconds],
        ['failed', 'Planted failure', '2026-03-02T10:00:00.000Z', 'zoom', 65],
      );
      assert.equal(detail.summary.summaryHtml, FULL_SUMMARY.summaryHtml);
      assert.deepEqual(detail.insights, insights);

      const later = await plant(email, { title: 'Soon', status: 'processing', readyAfterMs: 50 });
      let status = '';
      for (let i = 0; i < 100 && status !== 'ready'; i += 1) {
        await new Promise((resolve) => setTimeout(resolve, 20));
        status = (await as(token)<Detail>('GET', `/api/meetings/${later.meeting.id}`)).body.meeting.status;
      }
      assert.equal(status, 'ready');
    } finally {
      await fetch(`${harness.base}/__test/clock`, { method: 'POST', body: JSON.stringify({ now: null }) });
    }
  });
});
