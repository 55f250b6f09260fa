import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse, delay } from 'msw';
import { setupServer } from 'msw/node';
import { useState } from 'react';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { Go } from '../../lib/navigation';
import type { MeetingListItem } from './api';
import { UPLOAD_LIMIT_BYTES, UPLOAD_TEXTS } from './browserUpload';
import { MeetingVault, SEARCH_DELAY_MS } from './MeetingVault';

const BASE = 'http://127.0.0.1:8787';

// A small service: meetings in memory, every request recorded, and per-test overrides.
let meetings: MeetingListItem[] = [];
let requests: Array<{ method: string; url: URL; body?: unknown }> = [];
let override: ((req: { method: string; url: URL }) => Response | undefined | Promise<Response | undefined>) | null = null;

const meeting = (i: number, status = 'ready'): MeetingListItem => ({
  id: `m${i}`,
  title: `Meeting ${i}`,
  status,
  createdAt: '2026-03-04T10:00:00Z',
  source: 'desktop',
  platform: 'desktop',
  durationSeconds: 600,
  hasAudio: true,
});

const server = setupServer(
  http.all(`${BASE}/api/*`, async ({ request }) => {
    const url = new URL(request.url);
    const body = request.method === 'GET' || request.method === 'DELETE' ? undefined : request.headers.get('content-type')?.includes('json') ? await request.json() : 'form';
    requests.push({ method: request.method, url, body });
    const answer = await override?.({ method: request.method, url });
    if (answer) return answer;
    if (request.method === 'GET' && url.pathname === '/api/meetings') {
      const q = url.searchParams.get('q');
      const offset = Number(url.searchParams.get('offset'));
      const limit = Number(url.searchParams.get('limit'));
      const found = q ? meetings.filter((m) => m.title!.includes(q)) : meetings;
      return HttpResponse.json({ meetings: found.slice(offset, offset + limit) });
    }
    if (request.method === 'POST' && url.pathname === '/api/meetings') return HttpResponse.json({ meeting: { id: 'new1' } });
    if (request.method === 'POST' && url.pathname.endsWith('/process')) return HttpResponse.json({ ok: true });
    if (request.method === 'DELETE') return HttpResponse.json({ ok: true });
    return HttpResponse.json({ error: 'Meeting not found.' }, { status: 404 });
  }),
);

// Lists of fifty cards render slowly on a busy two-core machine.
vi.setConfig({ testTimeout: 20_000 });
beforeAll(() => server.listen({ onUnhandledRequest: 'error' }));
afterEach(() => {
  vi.useRealTimers();
  meetings = [];
  requests = [];
  override = null;
});
afterAll(() => server.close());

const cardCount = () => screen.getByRole('list', { name: 'Meetings' }).children.length;
const loadMore = async () => (await screen.findByText('Load more')).closest('button')!;
const listRequests = () => requests.filter((r) => r.method === 'GET' && r.url.pathname === '/api/meetings');

/** The vault under a stand-in for the shell's address: `go` sets the `meeting` parameter. */
function renderVault() {
  const go = vi.fn<Go>();
  function Shell() {
    const [open, setOpen] = useState<string | null>(null);
    return (
      <MeetingVault
        go={(section, params) => {
          go(section, params);
          setOpen(params?.meeting ?? null);
        }}
        meeting={open}
        position={null}
      />
    );
  }
  const view = render(<Shell />);
  const chooser = () => view.container.querySelector<HTMLInputElement>('input[type=file]')!;
  return { go, chooser, user: userEvent.setup({ applyAccept: false }) };
}

describe('vault list', () => {
  it('shows placeholders, then cards; a search that finds nothing says so', async () => {
    meetings = [meeting(1, 'processing'), meeting(2)];
    const { user } = renderVault();
    expect(screen.getByRole('status', { name: 'Loading meetings…' })).toBeInTheDocument();
    const cards = await screen.findAllByRole('listitem');
    expect(cards[0]).toHaveTextContent('Meeting 1processing');
    expect(cards[1]).not.toHaveTextContent('ready');
    await user.type(screen.getByPlaceholderText('Search meetings…'), 'zebra');
    expect(await screen.findByRole('heading', { name: 'No meetings match' })).toBeInTheDocument();
  });

  it('with no meetings at all shows the first-run empty state', async () => {
    renderVault();
    expect(await screen.findByRole('heading', { name: 'No meetings yet' })).toBeInTheDocument();
  });

  it('a burst of typing sends one search, by meaning, with the last text', async () => {
    meetings = [meeting(1), meeting(12)];
    renderVault();
    await screen.findAllByRole('listitem');
    const field = screen.getByPlaceholderText('Search meetings…');
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    for (const text of ['i', 'in', 'ing', 'ing 1']) {
      fireEvent.change(field, { target: { value: text } });
      vi.advanceTimersByTime(SEARCH_DELAY_MS - 1);
    }
    fireEvent.change(field, { target: { value: 'ing 12' } });
    vi.advanceTimersByTime(SEARCH_DELAY_MS);
    vi.useRealTimers();
    await waitFor(() => expect(screen.getAllByRole('listitem')).toHaveLength(1));
    expect(listRequests().map((r) => r.url.search)).toEqual(['?limit=50&offset=0', '?limit=50&offset=0&q=ing%2012&mode=semantic']);
  });

  it('an older search answering late never replaces the newer one', async () => {
    meetings = [meeting(1), meeting(2)];
    override = async ({ url }) => {
      if (url.searchParams.get('q') === 'Meeting') await delay(400);
      return undefined;
    };
    renderVault();
    await screen.findAllByRole('listitem');
    const field = screen.getByPlaceholderText('Search meetings…');
    fireEvent.change(field, { target: { value: 'Meeting' } });
    await waitFor(() => expect(listRequests()).toHaveLength(2));
    fireEvent.change(field, { target: { value: 'Meeting 2' } });
    await waitFor(() => expect(screen.getAllByRole('listitem')).toHaveLength(1));
    await delay(450);
    expect(screen.getByRole('listitem')).toHaveTextContent('Meeting 2');
  });

  it('exactly 50 results offer "Load more"; an empty next page hides it', async () => {
    meetings = Array.from({ length: 50 }, (_, i) => meeting(i));
    const { user } = renderVault();
    await user.click(await loadMore());
    await waitFor(() => expect(screen.queryByText(/^(Load more|Loading…)$/)).toBeNull());
    expect(listRequests()[1]!.url.search).toBe('?limit=50&offset=50');
    expect(cardCount()).toBe(50);
  });

  it('a failed page keeps the list and says so; trying again works', async () => {
    meetings = Array.from({ length: 60 }, (_, i) => meeting(i));
    override = ({ url }) => (url.searchParams.get('offset') === '50' ? HttpResponse.json({ error: 'Service busy.' }, { status: 503 }) : undefined);
    const { user } = renderVault();
    await user.click(await loadMore());
    expect(await screen.findByRole('alert')).toHaveTextContent('Service busy.');
    expect(cardCount()).toBe(50);
    override = null;
    await user.click(screen.getByRole('button', { name: 'Try again' }));
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
  });
});

describe('new menu', () => {
  it('a blank note is created and opened in the editor, once; a refused one says so', async () => {
    const note = { ...meeting(1), id: 'new1', title: 'Untitled note', hasAudio: false };
    override = ({ method, url }) => {
      if (method === 'POST') meetings = [note];
      return method === 'GET' && url.pathname === '/api/meetings/new1' ? HttpResponse.json({ meeting: note, summary: null }) : undefined;
    };
    const { user, go } = renderVault();
    await screen.findByRole('heading', { name: 'No meetings yet' });
    await user.click(screen.getByRole('button', { name: 'New' }));
    await user.click(screen.getByRole('menuitem', { name: 'Blank note' }));
    await waitFor(() => expect(go).toHaveBeenCalledWith('vault', { meeting: 'new1' }));
    expect(requests.find((r) => r.method === 'POST')!.body).toEqual({ source: 'web', manual: true, title: 'Untitled note' });

    expect(await screen.findByRole('form', { name: 'Edit meeting' })).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: /Back to vault/ }));
    await user.click(await screen.findByRole('button', { name: /Untitled note/ }));
    expect(await screen.findByRole('heading', { name: 'Untitled note' })).toBeInTheDocument();
    expect(screen.queryByRole('form', { name: 'Edit meeting' })).toBeNull();

    await user.click(screen.getByRole('button', { name: /Back to vault/ }));
    override = ({ method }) => (method === 'POST' ? HttpResponse.json({ error: 'Note limit reached.' }, { status: 403 }) : undefined);
    await user.click(screen.getByRole('button', { name: 'New' }));
    await user.click(screen.getByRole('menuitem', { name: 'Blank note' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Note limit reached.');
  });

  it.each([
    ['exactly the limit opens the dialog', UPLOAD_LIMIT_BYTES, true],
    ['one byte more is refused before any request', UPLOAD_LIMIT_BYTES + 1, false],
  ])('%s', async (_label, size, accepted) => {
    const { user, chooser } = renderVault();
    await screen.findByRole('heading', { name: 'No meetings yet' });
    const before = requests.length;
    await user.upload(chooser(), new File([new Uint8Array(size)], 'Board call.wav', { type: 'audio/wav' }));
    if (accepted) {
      expect(screen.getByRole('dialog', { name: 'Upload recording' })).toHaveTextContent('Board call.wav4.0 MB');
      expect(screen.getByLabelText('Title')).toHaveValue('Board call');
    } else {
      expect(screen.queryByRole('dialog')).toBeNull();
      expect(screen.getByRole('alert')).toHaveTextContent(UPLOAD_TEXTS.tooLarge);
    }
    expect(requests.length).toBe(before);
  });

  it('an upload the service refuses deletes its meeting and names the reason', async () => {
    override = ({ url }) => (url.pathname.endsWith('/process') ? HttpResponse.json({ error: 'Not audio.' }, { status: 415 }) : undefined);
    const { user, chooser, go } = renderVault();
    await screen.findByRole('heading', { name: 'No meetings yet' });
    await user.upload(chooser(), new File(['hello'], 'notes.txt', { type: 'text/plain' }));
    await user.clear(screen.getByLabelText('Title'));
    await user.click(screen.getByRole('button', { name: 'Save & process' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(UPLOAD_TEXTS.status415);
    expect(requests.map((r) => `${r.method} ${r.url.pathname}`).slice(1)).toEqual(['POST /api/meetings', 'POST /api/meetings/new1/process', 'DELETE /api/meetings/new1']);
    expect(requests[1]!.body).toEqual({ source: 'upload', platform: 'upload', title: 'Uploaded recording' });
    expect(requests[2]!.body).toBe('form');
    expect(go).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'New' })).toBeEnabled();
  });

  it('an accepted upload shows its progress, then opens the new meeting', async () => {
    override = async ({ url }) => {
      if (url.pathname.endsWith('/process')) await delay(100);
      return undefined;
    };
    const { user, chooser, go } = renderVault();
    await screen.findByRole('heading', { name: 'No meetings yet' });
    await user.upload(chooser(), new File(['RIFF'], 'standup.wav', { type: 'audio/wav' }));
    await user.type(screen.getByLabelText('Title'), '{Enter}');
    expect(await screen.findByRole('button', { name: 'Uploading & processing…' })).toBeDisabled();
    await waitFor(() => expect(go).toHaveBeenCalledWith('vault', { meeting: 'new1' }));
    expect(requests.some((r) => r.method === 'DELETE')).toBe(false);
  });
});
