import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { bearer, caller, useService } from './support.js';

const harness = useService({ LUMRA_STANDIN_PROCESSING_MS: '0' });
const { call, newAccount, as, plant } = caller(harness);

const pinClock = (now: string | null) => call('POST', '/__test/clock', { now });

describe('analytics', () => {
  it('counts UTC days and Monday weeks up to the pinned clock, and breaks meetings down by what is stored', async () => {
    const { email, token } = await newAccount();
    const transcript = { segments: [{ speaker: 'Asha', text: 'Hello there', startMs: 0, endMs: 90_000 }, { speaker: 'Ravi', text: 'Hi', startMs: 90_000, endMs: 120_000 }] };
    await plant(email, {
      meetings: [
        { createdAt: '2026-03-08T23:30:00Z', platform: 'zoom', source: 'desktop', language: 'hi', durationSeconds: 600, transcript, summary: { summaryHtml: '<p>Written</p>', sentiment: 'Positive' }, insights: { topics: [{ label: 'Pricing', mentions: 3 }] } },
        { createdAt: '2026-03-02T00:10:00Z', platform: 'meet', source: 'desktop', language: 'en', durationSeconds: 300, insights: { topics: [{ label: 'Pricing', mentions: 1 }, { label: 'Hiring', mentions: 1 }] } },
        { createdAt: '2026-03-01T23:50:00Z', source: 'upload', platform: 'upload', language: 'HI', durationSeconds: 60 },
        { createdAt: '2026-01-05T10:00:00Z', source: 'web', manual: true },
      ],
    });
    const cases: Array<[string, string, Array<{ week: string; count: number }>, Array<{ day: string; count: number }>]> = [
      // A Sunday: its week began on Monday 2 March.
      ['2026-03-08T23:59:00Z', 'a Sunday', [{ week: '2026-02-23', count: 1 }, { week: '2026-03-02', count: 2 }], [
        { day: '2026-03-01', count: 1 }, { day: '2026-03-02', count: 1 }, { day: '2026-03-08', count: 1 },
      ]],
      // The next Monday starts a new week; 23 February falls out of the 14 days but not out of 8 weeks.
      ['2026-03-16T08:00:00Z', 'a Monday', [{ week: '2026-02-23', count: 1 }, { week: '2026-03-02', count: 2 }], [
        { day: '2026-03-08', count: 1 },
      ]],
    ];
    try {
      for (const [now, label, weekly, daily] of cases) {
        await pinClock(now);
        const { body } = await as(token)<Record<string, unknown>>('GET', '/api/analytics');
        assert.deepEqual(body.weeklyMeetings, weekly, label);
        assert.deepEqual(body.dailyMeetings, daily, label);
      }
      await pinClock('2026-03-20T12:00:00Z');
      const { body } = await as(token)<Record<string, unknown>>('GET', '/api/analytics');
      assert.deepEqual(body.totals, { meetings: 4, durationSeconds: 960 });
      assert.deepEqual(body.currentMonth, { minutesTranscribed: 10, summariesGenerated: 1 });
      assert.deepEqual(body.byPlatform, { zoom: 1, meet: 1, upload: 1 });
      assert.deepEqual(body.bySource, { desktop: 2, upload: 1, web: 1 });
      assert.deepEqual(body.byLanguage, { hi: 2, en: 2 });
      assert.deepEqual(body.bySentiment, { positive: 1 });
      assert.deepEqual(body.talkTime, [{ speaker: 'Asha', seconds: 90 }, { speaker: 'Ravi', seconds: 30 }]);
      assert.deepEqual(body.topics, [{ label: 'Pricing', meetings: 2 }, { label: 'Hiring', meetings: 1 }]);
    } finally {
      await pinClock(null);
    }
  });
});

describe('integrations', () => {
  it('check webhooks and bots by form, keep their secrets, pause, test into the outbox and remove', async () => {
    const { email, token } = await newAccount();
    const api = as(token);
    const token42 = `123456789:${'A'.repeat(35)}`;
    const refused: Array<Record<string, unknown>> = [
      { provider: 'slack', webhookUrl: 'http://hooks.slack.com/services/T/B/X' },
      { provider: 'zapier', webhookUrl: 'not a url' },
      { provider: 'slack', webhookUrl: 'https://user:pw@hooks.slack.com/x' },
      { provider: 'telegram', botToken: 'abc', chatId: '42' },
      { provider: 'telegram', botToken: token42, chatId: 'my chat' },
      { provider: 'notion' },
      { provider: 'fax' },
      { provider: 'slack', webhookUrl: 'https://hooks.slack.com/x', label: 'x'.repeat(81) },
    ];
    for (const body of refused) {
      const reply = await api('POST', '/api/integrations', body);
      assert.equal(reply.status, 400, JSON.stringify(body));
      assert.equal(typeof reply.body.error, 'string');
    }
    const hook = 'https://hooks.slack.com/services/T000/B000/SECRETPART';
    const slack = (await api<{ integration: { id: string } }>('POST', '/api/integrations', { provider: 'slack', webhookUrl: hook, label: 'Team' })).body.integration;
    await api('POST', '/api/integrations', { provider: 'telegram', botToken: token42, chatId: '-1001234' });
    const listText = await (await call('GET', '/api/integrations', undefined, bearer(token))).text();
    for (const secret of ['SECRETPART', token42, '-1001234']) assert.ok(!listText.includes(secret), secret);
    assert.deepEqual(
      (JSON.parse(listText) as { integrations: Array<Record<string, unknown>> }).integrations.map((i) => [i.provider, i.kind, i.label, i.enabled]),
      [['slack', 'webhook', 'Team', true], ['telegram', 'bot', null, true]],
    );

    assert.equal((await api('PATCH', `/api/integrations/${slack.id}`, { enabled: false })).status, 200);
    assert.equal((await api('PATCH', `/api/integrations/${slack.id}`, { enabled: 'no' })).status, 400);
    const listed = (await api<{ integrations: Array<{ id: string; enabled: boolean }> }>('GET', '/api/integrations')).body.integrations;
    assert.equal(listed.find((i) => i.id === slack.id)!.enabled, false);

    assert.equal((await api('POST', `/api/integrations/${slack.id}/test`)).status, 200);
    const outbox = (await (await call('GET', `/__test/outbox?email=${encodeURIComponent(email)}`)).json()) as { messages: Array<{ integrationId: string; to: string[]; channel: string }> };
    assert.deepEqual(outbox.messages.map((m) => [m.integrationId, m.channel, m.to]), [[slack.id, 'slack', ['hooks.slack.com']]]);

    assert.equal((await api('DELETE', `/api/integrations/${slack.id}`)).status, 200);
    assert.equal((await api('DELETE', `/api/integrations/${slack.id}`)).status, 404);
    const stranger = await newAccount();
    assert.equal((await as(stranger.token)('GET', `/api/integrations/${listed[1]!.id}/notion-pages`)).status, 404);
  });

  it('connect OAuth apps through the local consent page and back to the interface; switched-off apps are not_configured', async () => {
    const { email, token } = await newAccount();
    const back = 'http://127.0.0.1:4173/dashboard?tab=integrations';
    const consent = async (provider: string, fields: Record<string, string>) => {
      await fetch(`${harness.base}/api/integrations/oauth/${provider}/consent`, { method: 'POST', body: new URLSearchParams({ decision: 'allow', return: back, ...fields }) });
      return harness.service.app.lastDeepLink;
    };
    const start = await fetch(`${harness.base}/api/integrations/oauth/notion/start?return=${encodeURIComponent(back)}`);
    assert.match(await start.text(), /Connect Notion to Lumra/);
    assert.equal(await consent('notion', { email, password: 'wrong password' }), `${back}&error=signin_failed&provider=notion`);
    assert.equal(await consent('notion', { decision: 'deny' }), `${back}&error=denied&provider=notion`);
    assert.equal(await consent('notion', { email, password: 'long enough' }), `${back}&connected=notion`);

    const api = as(token);
    const notion = (await api<{ integrations: Array<{ id: string; provider: string; kind: string }> }>('GET', '/api/integrations')).body.integrations[0]!;
    assert.deepEqual([notion.provider, notion.kind], ['notion', 'oauth']);
    assert.equal((await api('POST', `/api/integrations/${notion.id}/test`)).status, 400, 'OAuth apps have no test');
    const pages = (await api<{ pages: Array<{ id: string; title: string }> }>('GET', `/api/integrations/${notion.id}/notion-pages`)).body.pages;
    assert.ok(pages.every((p) => p.title.endsWith('(stand-in page)')));
    assert.equal((await api('PATCH', `/api/integrations/${notion.id}`, { notionParentId: 'elsewhere' })).status, 400);
    assert.equal((await api('PATCH', `/api/integrations/${notion.id}`, { notionParentId: pages[0]!.id })).status, 200);
    assert.equal((await api('PATCH', `/api/integrations/${notion.id}`, { zohoModule: 'Leads', zohoParentId: '1' })).status, 400);

    await call('POST', '/__test/app-providers', { providers: ['notion'] });
    try {
      await fetch(`${harness.base}/api/integrations/oauth/zoho/start?return=${encodeURIComponent(back)}`);
      assert.equal(harness.service.app.lastDeepLink, `${back}&error=not_configured&provider=zoho`);
    } finally {
      await call('POST', '/__test/app-providers', { providers: ['notion', 'hubspot', 'zoho', 'google-calendar'] });
    }
    assert.equal((await fetch(`${harness.base}/api/integrations/oauth/zoho/start?return=${encodeURIComponent('https://evil.example/')}`)).status, 400);
  });
});

describe('calendar', () => {
  it('answers its three states, with upcoming planted events only', async () => {
    const { email, token } = await newAccount();
    const events = async () => (await as(token)<{ connected: boolean; needsReconnect: boolean; events: Array<Record<string, unknown>> }>('GET', '/api/calendar/events')).body;
    assert.deepEqual(await events(), { connected: false, needsReconnect: false, events: [] });
    await call('POST', '/__test/calendar', { email, needsReconnect: true, events: [{ title: 'Hidden', start: '2030-01-01T10:00:00Z' }] });
    assert.deepEqual(await events(), { connected: true, needsReconnect: true, events: [] });
    await pinClock('2026-03-10T09:00:00Z');
    try {
      await call('POST', '/__test/calendar', {
        email,
        events: [
          { title: 'Later', start: '2026-03-12T10:00:00Z' },
          { title: 'Past', start: '2026-03-09T10:00:00Z' },
          { title: 'Soon', start: '2026-03-10T10:00:00Z', hangoutLink: 'https://meet.example/abc' },
        ],
      });
      const reply = await events();
      assert.deepEqual(
        reply.events.map(({ title, start, hangoutLink }) => ({ title, start, hangoutLink })),
        [
          { title: 'Soon', start: '2026-03-10T10:00:00.000Z', hangoutLink: 'https://meet.example/abc' },
          { title: 'Later', start: '2026-03-12T10:00:00.000Z', hangoutLink: undefined },
        ],
      );
    } finally {
      await pinClock(null);
    }
  });
});

describe('account', () => {
  it('checks every preference and stores none of a change that has a bad one', async () => {
    const { token } = await newAccount();
    const api = as(token);
    const terms = (n: number) => Array.from({ length: n }, (_, i) => `term ${i}`);
    const refused: Array<Record<string, unknown>> = [
      { timezone: 'Mars/Olympus' },
      { language: 'fr' },
      { summaryTemplate: 'custom' },
      { whatsappNumber: '91 98x' },
      { whatsappNumber: '1'.repeat(16) },
      { displayName: 'x'.repeat(81) },
      { displayName: 7 },
      { vocabulary: 'one, two' },
      { vocabulary: terms(101) },
      { vocabulary: ['Acme', 'ACME'] },
      { vocabulary: ['x'.repeat(61)] },
      { vocabulary: ['  '] },
      { displayName: 'Kept?', language: 'fr' },
    ];
    for (const body of refused) {
      const reply = await api('PATCH', '/api/me', body);
      assert.equal(reply.status, 400, JSON.stringify(body).slice(0, 80));
      assert.equal(typeof reply.body.error, 'string');
    }
    const saved = { displayName: ' Asha ', timezone: 'Europe/Berlin', language: 'hinglish', summaryTemplate: 'standup', whatsappNumber: '+91 98765-43210', vocabulary: terms(100) };
    assert.equal((await api('PATCH', '/api/me', saved)).status, 200);
    const { preferences } = (await api<{ preferences: Record<string, unknown> }>('GET', '/api/me')).body;
    assert.deepEqual(preferences, { ...saved, displayName: 'Asha', whatsappNumber: '919876543210' });
  });

  it('a device is revoked once; an unknown or another account’s device is a 404', async () => {
    const owner = await newAccount();
    const other = await newAccount();
    await as(owner.token)('POST', '/api/devices', { platform: 'desktop-linux', name: 'Linux' });
    const [device] = (await as(owner.token)<{ devices: Array<{ id: string }> }>('GET', '/api/devices')).body.devices;
    assert.equal((await as(other.token)('DELETE', `/api/devices/${device!.id}`)).status, 404);
    assert.equal((await as(owner.token)('DELETE', `/api/devices/${device!.id}`)).status, 200);
    assert.equal((await as(owner.token)('DELETE', `/api/devices/${device!.id}`)).status, 404);
  });

  it('deletion needs the address typed, then removes the account with its recordings', async () => {
    const { email, token } = await newAccount();
    const { meeting } = await plant(email, { title: 'Gone soon', audio: { seconds: 1 } });
    const file = (harness.service.app.db.prepare('SELECT upload_file FROM meetings WHERE id = ?').get(meeting.id) as { upload_file: string }).upload_file;
    assert.equal((await as(token)('DELETE', '/api/me', { confirm: 'someone@else.com' })).status, 400);
    assert.equal((await as(token)('DELETE', '/api/me', { confirm: ` ${email.toUpperCase()} ` })).status, 200);
    assert.equal(fs.existsSync(file), false);
    assert.equal(fs.existsSync(path.dirname(file)), false);
    assert.equal((await as(token)('GET', '/api/me')).status, 401);
    assert.equal((await call('POST', '/api/auth/login', { email, password: 'long enough' })).status, 401);
    const left = harness.service.app.db.prepare('SELECT COUNT(*) AS n FROM meetings WHERE id = ?').get(meeting.id) as { n: number };
    assert.equal(left.n, 0);
  });
});
