import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { Go } from '../../lib/navigation';
import type { MeetingDetail, Summary } from './api';
import { DETAIL_POLL_MS, DETAIL_TEXTS, MeetingVault } from './MeetingVault';

const BASE = 'http://127.0.0.1:8787';

let stored: MeetingDetail;
let requests: Array<{ method: string; path: string; body?: unknown }> = [];
let refuse: Record<string, Response | 'network'> = {};

function detailOf(summary: Summary | null, extra: Partial<MeetingDetail> = {}): MeetingDetail {
  return {
    meeting: { id: 'm1', title: 'Quarterly review', status: 'ready', createdAt: '2026-03-04T10:00:00Z', source: 'desktop', platform: 'zoom', durationSeconds: 1800, hasAudio: false },
    summary,
    transcript: null,
    insights: null,
    ...extra,
  };
}

const server = setupServer(
  http.all(`${BASE}/api/*`, async ({ request }) => {
    const url = new URL(request.url);
    const body = request.method === 'POST' || request.method === 'PATCH' ? await request.json().catch(() => null) : undefined;
    requests.push({ method: request.method, path: url.pathname, body });
    const refused = refuse[`${request.method} ${url.pathname}`];
    if (refused === 'network') return HttpResponse.error();
    if (refused) return refused;
    if (url.pathname === '/api/meetings') return HttpResponse.json({ meetings: [stored.meeting] });
    if (url.pathname === '/api/meetings/m1') {
      if (request.method === 'GET') return HttpResponse.json(stored);
      if (request.method === 'DELETE') return HttpResponse.json({ ok: true });
      const patch = body as { summary: Summary };
      stored = { ...stored, summary: { ...stored.summary, ...patch.summary } };
      return HttpResponse.json(stored);
    }
    if (url.pathname === '/api/meetings/m1/insights') {
      return HttpResponse.json({ insights: { speakerInsights: [{ speaker: 'Ana Bell', talkPct: 60, talkMs: 120000, questions: 3, longestMonologueMs: 65000, sentiment: '' }] } });
    }
    if (url.pathname === '/api/meetings/m1/send') return HttpResponse.json({ ok: true });
    return HttpResponse.json({ error: 'Meeting not found.' }, { status: 404 });
  }),
);

// Room for a busy two-core machine; nothing here measures time.
vi.setConfig({ testTimeout: 20_000 });
beforeAll(() => server.listen({ onUnhandledRequest: 'error' }));
afterEach(() => {
  requests = [];
  refuse = {};
});
afterAll(() => server.close());

function openMeeting(id = 'm1') {
  const go = vi.fn<Go>();
  render(<MeetingVault go={go} meeting={id} position={null} />);
  return { go, user: userEvent.setup() };
}

const items = [
  { id: 'a1', task: 'Send the deck', owner: 'Ana', completed: false },
  { id: 'a2', task: 'Book the room', owner: null, completed: true },
];

describe('opening a meeting', () => {
  it.each([
    ['a refusal shows the service’s text', { 'GET /api/meetings/m1': HttpResponse.json({ error: 'Meeting not found.' }, { status: 404 }) }, 'Meeting not found.'],
    ['a refusal without text shows the fallback', { 'GET /api/meetings/m1': new HttpResponse('oops', { status: 500 }) }, DETAIL_TEXTS.notFound],
    ['a reply without a meeting counts as not found', { 'GET /api/meetings/m1': HttpResponse.json({}) }, DETAIL_TEXTS.notFound],
    ['no connection says so', { 'GET /api/meetings/m1': 'network' as const }, DETAIL_TEXTS.offline],
  ])('%s under "Meeting unavailable"', async (_label, refusal, text) => {
    stored = detailOf(null);
    refuse = refusal;
    openMeeting();
    const card = await screen.findByRole('region', { name: 'Meeting unavailable' });
    expect(card).toHaveTextContent(text);
  });

  it('shows the header, the sanitised summary and the open count; "Back to vault" goes back', async () => {
    stored = detailOf({ summaryHtml: '<p onclick="x()">Good call<script>window.ran = 1</script></p><img src=x onerror="window.ran = 1">', sentiment: 'positive', actionItems: items });
    const { go, user } = openMeeting();
    expect(await screen.findByRole('heading', { name: 'Quarterly review' })).toBeInTheDocument();
    expect(screen.getByText('zoom')).toBeInTheDocument();
    expect(screen.getByText('30 min')).toBeInTheDocument();
    expect(screen.getByText('positive')).toHaveAttribute('data-tone', 'green');
    const summary = screen.getByText('Good call');
    // Nothing of the service's markup survives; the direction of each block follows its own text.
    expect(summary.outerHTML).toBe('<p dir="auto">Good call</p>');
    expect(document.querySelector('script, img')).toBeNull();
    expect(screen.getByRole('heading', { name: 'Action items · 1 open' })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: /Back to vault/ }));
    expect(go).toHaveBeenCalledWith('vault');
  });

  it.each([
    ['processing', null, 'This meeting is still processing. Refresh in a moment.'],
    ['failed', null, 'Processing failedDisk unreadable'],
  ])('a %s meeting without summary shows its state', async (status, _s, text) => {
    stored = detailOf(null);
    stored.meeting = { ...stored.meeting, status, failureReason: status === 'failed' ? 'Disk unreadable' : null };
    openMeeting();
    await screen.findByRole('heading', { name: 'Quarterly review' });
    expect(screen.getByRole('article')).toHaveTextContent(text);
    expect(screen.queryByRole('heading', { name: 'Summary' })).toBeNull();
  });
});

describe('a meeting still being processed', () => {
  afterEach(() => vi.useRealTimers());

  it('is looked at again until it has something to show, then left alone', async () => {
    stored = detailOf(null);
    stored.meeting.status = 'processing';
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    openMeeting();
    await screen.findByText('This meeting is still processing. Refresh in a moment.');
    stored = detailOf({ summaryHtml: '<p>Stored, not summarised.</p>' });
    stored.meeting.status = 'processing';
    act(() => vi.advanceTimersByTime(DETAIL_POLL_MS));
    expect(await screen.findByText('Stored, not summarised.')).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(3 * DETAIL_POLL_MS));
    expect(requests.filter((r) => r.method === 'GET' && r.path === '/api/meetings/m1')).toHaveLength(2);
  });
});

describe('acting on a meeting', () => {
  it('a tick saves only the items and refreshes the list; a refused tick is undone with a line', async () => {
    stored = detailOf({ summaryHtml: '<p>x</p>', actionItems: items });
    const { user } = openMeeting();
    await user.click(await screen.findByRole('checkbox', { name: /Send the deck/ }));
    expect(screen.getByRole('heading', { name: 'Action items · 0 open' })).toBeInTheDocument();
    await waitFor(() => expect(requests.filter((r) => r.method === 'GET' && r.path === '/api/meetings')).toHaveLength(2));
    const patch = requests.find((r) => r.method === 'PATCH')!;
    expect(patch.body).toEqual({ summary: { actionItems: [{ ...items[0], completed: true }, items[1]] } });
    expect(stored.summary!.summaryHtml).toBe('<p>x</p>');

    refuse = { 'PATCH /api/meetings/m1': HttpResponse.json({ error: 'This meeting is read-only.' }, { status: 409 }) };
    await user.click(screen.getByRole('checkbox', { name: /Book the room/ }));
    expect(await screen.findByRole('alert')).toHaveTextContent('This meeting is read-only.');
    expect(screen.getByRole('checkbox', { name: /Book the room/ })).toBeChecked();
    expect(screen.getByRole('heading', { name: 'Action items · 0 open' })).toBeInTheDocument();
  });

  it('Delete asks first; a failed delete says so; a confirmed one goes back to the list', async () => {
    stored = detailOf({ summaryHtml: '<p>x</p>' });
    const { go, user } = openMeeting();
    await user.click(await screen.findByRole('button', { name: 'Delete' }));
    expect(screen.getByText('Delete?')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(requests.some((r) => r.method === 'DELETE')).toBe(false);

    refuse = { 'DELETE /api/meetings/m1': 'network' };
    await user.click(screen.getByRole('button', { name: 'Delete' }));
    await user.click(screen.getByRole('button', { name: 'Confirm' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Couldn’t delete this meeting. Try again.');
    expect(go).not.toHaveBeenCalled();

    refuse = {};
    await user.click(screen.getByRole('button', { name: 'Delete' }));
    await user.click(screen.getByRole('button', { name: 'Confirm' }));
    await waitFor(() => expect(go).toHaveBeenCalledWith('vault'));
  });

  it('a summary with only a Slack draft shows the Slack tab alone', async () => {
    stored = detailOf({ summaryHtml: '', followupDrafts: { email: '  ', whatsapp: '', slack: 'Shipped it' } });
    openMeeting();
    const tabs = await screen.findByRole('tablist');
    expect(within(tabs).getAllByRole('tab').map((t) => t.textContent)).toEqual(['Slack']);
    expect(screen.getByRole('tabpanel')).toHaveTextContent('Shipped it');
    expect(screen.getByRole('button', { name: 'Copy for Slack' })).toBeInTheDocument();
  });

  it('Send via Lumra asks for an address, then sends to each one typed', async () => {
    stored = detailOf({ followupDrafts: { email: 'Thanks all', whatsapp: 'Thanks', slack: '' } });
    const { user } = openMeeting();
    await user.click(await screen.findByRole('button', { name: 'Send via Lumra' }));
    const field = screen.getByRole('textbox', { name: 'Recipient emails, comma-separated' });
    await user.click(screen.getByRole('button', { name: 'Send' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Enter at least one email address.');
    await user.type(field, 'ana@x.io,  bo@y.io cy@z.io');
    await user.click(screen.getByRole('button', { name: 'Send' }));
    expect(await screen.findByRole('status')).toHaveTextContent('Sent!');
    expect(field).toHaveValue('');
    expect(requests.find((r) => r.path.endsWith('/send'))!.body).toEqual({ channel: 'email', to: ['ana@x.io', 'bo@y.io', 'cy@z.io'] });
  });

  it('a ready meeting with lines but no insights is analysed once; the transcript names speakers where they change', async () => {
    stored = detailOf(null, {
      transcript: {
        segments: [
          { speaker: 'Ana Bell', text: 'Hello', startMs: 0, endMs: 1000 },
          { speaker: 'Ana Bell', text: 'Still me', startMs: 1000, endMs: 2000 },
          { speaker: 'Bo', text: 'Hi', startMs: 65000, endMs: 66000 },
        ],
      },
    });
    const { user } = openMeeting();
    expect(await screen.findByRole('heading', { name: 'Speaker breakdown' })).toBeInTheDocument();
    expect(screen.getByText('2 min · 3 q · longest 01:05')).toBeInTheDocument();
    expect(requests.filter((r) => r.path.endsWith('/insights'))).toHaveLength(1);
    await user.click(screen.getByRole('button', { name: 'Show full transcript' }));
    const lines = screen.getAllByRole('listitem').filter((li) => li.classList.contains('transcript__line'));
    expect(lines.map((l) => l.textContent)).toEqual(['00:00Ana Bell: Hello', '00:01Still me', '01:05Bo: Hi']);
  });
});
