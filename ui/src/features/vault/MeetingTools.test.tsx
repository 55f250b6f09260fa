import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { QueryRouter } from '../../lib/queryRouter';
import type { MeetingDetail as Detail } from './api';
import { MeetingDetail, SAVE_FAILED } from './MeetingDetail';

const BASE = 'http://127.0.0.1:8787';
const ORIGINAL_HTML = '<p><strong>Decided:</strong> ship Friday<br>then review</p><ul><li>Budget</li><li>Hiring</li></ul>';

let requests: Array<{ method: string; path: string; body?: unknown }> = [];
let refuse: Record<string, Response> = {};
let share: { url: string | null; includeTranscript: boolean } = { url: null, includeTranscript: true };

const server = setupServer(
  http.all(`${BASE}/api/*`, async ({ request }) => {
    const url = new URL(request.url);
    const body = ['POST', 'PATCH'].includes(request.method) ? await request.json().catch(() => null) : undefined;
    requests.push({ method: request.method, path: url.pathname, body });
    const refused = refuse[`${request.method} ${url.pathname}`];
    if (refused) return refused;
    if (url.pathname === '/api/meetings/m1' && request.method === 'PATCH') return HttpResponse.json({});
    if (url.pathname === '/api/meetings/m1/regenerate') return HttpResponse.json({ summary: { title: 'T', summaryHtml: '<p>Fresh summary</p>', actionItems: [] } });
    if (url.pathname === '/api/meetings/m1/share') {
      if (request.method === 'POST') share = { url: 'http://127.0.0.1:8787/share/abc', includeTranscript: (body as { includeTranscript: boolean }).includeTranscript };
      if (request.method === 'DELETE') share = { url: null, includeTranscript: true };
      return HttpResponse.json(share);
    }
    return HttpResponse.json({ error: 'Not found.' }, { status: 404 });
  }),
);

vi.setConfig({ testTimeout: 20_000 });
beforeAll(() => server.listen({ onUnhandledRequest: 'error' }));
afterEach(() => {
  requests = [];
  refuse = {};
  share = { url: null, includeTranscript: true };
  QueryRouter.replace('/');
});
afterAll(() => server.close());

const detail: Detail = {
  meeting: { id: 'm1', title: 'Planning', status: 'ready', createdAt: '2026-03-04T10:00:00Z', source: 'desktop', platform: null, durationSeconds: 600, hasAudio: false },
  summary: { title: 'Planning', summaryHtml: ORIGINAL_HTML, actionItems: [{ id: 'a1', task: 'Send deck', owner: 'Ann', completed: false }], followupDrafts: { email: 'Hi' } },
  transcript: { segments: [{ speaker: 'Ann', text: 'Hello', startMs: 0, endMs: 4000 }] },
  insights: { topics: [] },
};

function open(extra: Partial<Detail> = {}) {
  const onChanged = vi.fn();
  render(<MeetingDetail detail={{ ...detail, ...extra }} position={null} onChanged={onChanged} onDeleted={vi.fn()} />);
  return { onChanged, user: userEvent.setup() };
}
const patches = () => requests.filter((r) => r.method === 'PATCH').map((r) => r.body as Record<string, never>);

describe('summary editor', () => {
  it('saves an untouched summary with its original HTML, and a changed one rebuilt from the blocks with their marks', async () => {
    const { user, onChanged } = open();
    await user.click(screen.getByRole('button', { name: 'Edit' }));
    const paragraph = screen.getByRole('textbox', { name: 'Paragraph' });
    expect(paragraph.innerHTML).toBe('<strong>Decided:</strong> ship Friday<br>then review');
    await user.click(screen.getByRole('button', { name: 'Save changes' }));
    await waitFor(() => expect(onChanged).toHaveBeenCalledTimes(1));
    expect(patches()[0]).toMatchObject({ title: 'Planning', summary: { title: 'Planning', summaryHtml: ORIGINAL_HTML, actionItems: [{ id: 'a1', task: 'Send deck', owner: 'Ann' }] } });
    expect(document.querySelector('.summary-html strong')).toHaveTextContent('Decided:');

    await user.click(screen.getByRole('button', { name: 'Edit' }));
    await user.click(within(screen.getByRole('group', { name: 'Bulleted list 2' })).getByRole('button', { name: 'Move up' }));
    await user.clear(screen.getByRole('textbox', { name: 'Title' }));
    await user.click(screen.getByRole('button', { name: 'Save changes' }));
    await waitFor(() => expect(patches()).toHaveLength(2));
    expect(patches()[1]).toMatchObject({ title: 'Untitled', summary: { summaryHtml: '<ul><li>Budget</li><li>Hiring</li></ul><p><strong>Decided:</strong> ship Friday<br>then review</p>' } });
  });

  it('disables moving the first block up and the last one down', async () => {
    const { user } = open();
    await user.click(screen.getByRole('button', { name: 'Edit' }));
    const first = screen.getByRole('group', { name: 'Paragraph 1' });
    const last = screen.getByRole('group', { name: 'Bulleted list 2' });
    expect(within(first).getByRole('button', { name: 'Move up' })).toBeDisabled();
    expect(within(first).getByRole('button', { name: 'Move down' })).toBeEnabled();
    expect(within(last).getByRole('button', { name: 'Move down' })).toBeDisabled();
  });

  it('a refused save keeps the editor and the edits open and says so', async () => {
    refuse['PATCH /api/meetings/m1'] = HttpResponse.json({}, { status: 500 });
    const { user, onChanged } = open();
    await user.click(screen.getByRole('button', { name: 'Edit' }));
    await user.type(screen.getByRole('textbox', { name: 'Title' }), ' v2');
    await user.click(screen.getByRole('button', { name: 'Save changes' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(SAVE_FAILED);
    expect(screen.getByRole('textbox', { name: 'Title' })).toHaveValue('Planning v2');
    expect(onChanged).not.toHaveBeenCalled();
  });

  it('leaving with unsaved edits asks first; a refusal stays', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    const { user } = open();
    await user.click(screen.getByRole('button', { name: 'Edit' }));
    act(() => QueryRouter.push('/dashboard?tab=overview'));
    expect(confirm).not.toHaveBeenCalled(); // nothing typed yet
    QueryRouter.replace('/');
    await user.type(screen.getByRole('textbox', { name: 'Title' }), '!');
    act(() => QueryRouter.push('/dashboard?tab=settings'));
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(window.location.search).toBe('');
    confirm.mockReturnValue(true);
    act(() => QueryRouter.push('/dashboard?tab=settings'));
    expect(window.location.search).toBe('?tab=settings');
  });
});

describe('player', () => {
  it('a recording that cannot be downloaded says so, and Try again fetches it again', async () => {
    refuse['GET /api/meetings/m1/audio'] = HttpResponse.json({ error: 'Busy.' }, { status: 503 });
    const { user } = open({ meeting: { ...detail.meeting, hasAudio: true } });
    expect(screen.getByRole('status')).toHaveTextContent('Loading recording…');
    expect(await screen.findByRole('alert')).toHaveTextContent('Couldn’t download the recording.');
    delete refuse['GET /api/meetings/m1/audio'];
    await user.click(screen.getByRole('button', { name: 'Try again' }));
    await waitFor(() => expect(requests.filter((r) => r.path === '/api/meetings/m1/audio')).toHaveLength(2));
  });
});

describe('transcript editor', () => {
  it('reads the time field on blur, restores what does not parse, and saves the cleaned lines', async () => {
    const { user } = open();
    await user.click(screen.getByRole('button', { name: 'Show full transcript' }));
    await user.click(screen.getByRole('button', { name: 'Edit transcript' }));
    await user.click(screen.getByRole('button', { name: 'Edit line 1' }));
    const time = screen.getByRole('textbox', { name: 'Time' });
    await user.clear(time);
    await user.type(time, '1:2:3:4');
    await user.tab();
    expect(time).toHaveValue('00:00');
    await user.clear(time);
    await user.type(time, '62:03');
    await user.tab();
    expect(time).toHaveValue('1:02:03');
    // Done shows the line as text, with the new time, and gives focus back to its Edit button.
    await user.click(screen.getByRole('button', { name: 'Done' }));
    expect(screen.getByRole('listitem', { name: 'Line 1' })).toHaveTextContent('1:02:03Ann: Hello');
    expect(screen.getByRole('button', { name: 'Edit line 1' })).toHaveFocus();
    // A new line opens for editing at once.
    await user.click(screen.getByRole('button', { name: '+ Add line' }));
    expect(screen.getByRole('textbox', { name: 'Text' })).toHaveFocus();
    await user.click(screen.getByRole('button', { name: 'Save transcript' }));
    await waitFor(() => expect(patches()).toHaveLength(1));
    expect(patches()[0]).toEqual({ transcript: { segments: [{ speaker: 'Ann', text: 'Hello', startMs: 3723000, endMs: 3723000 }] } });
  });
});

describe('regenerate and share', () => {
  it('regenerates with a custom prompt only when it has text, and shows the new summary', async () => {
    const { user, onChanged } = open();
    await user.click(screen.getByRole('button', { name: 'Regenerate' }));
    await user.selectOptions(screen.getByRole('combobox', { name: 'Summary template' }), 'custom');
    const go = screen.getByRole('button', { name: 'Regenerate summary' });
    expect(go).toBeDisabled();
    await user.type(screen.getByRole('textbox', { name: 'Custom prompt' }), 'Bullets only');
    refuse['POST /api/meetings/m1/regenerate'] = HttpResponse.json({}, { status: 500 });
    await user.click(go);
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not regenerate. Try again.');
    delete refuse['POST /api/meetings/m1/regenerate'];
    await user.click(go);
    expect(await screen.findByText('Fresh summary')).toBeInTheDocument();
    expect(requests.filter((r) => r.path.endsWith('/regenerate')).map((r) => r.body)).toEqual([{ customPrompt: 'Bullets only' }, { customPrompt: 'Bullets only' }]);
    expect(onChanged).toHaveBeenCalledTimes(1);
  });

  it('creates a link without the transcript, then revokes it', async () => {
    const { user } = open();
    await user.click(screen.getByRole('button', { name: 'Share' }));
    const box = await screen.findByRole('checkbox', { name: 'Include full transcript in the shared view' });
    expect(box).toBeChecked();
    await user.click(box);
    await user.click(screen.getByRole('button', { name: 'Create share link' }));
    expect(await screen.findByRole('textbox', { name: 'Share link' })).toHaveValue('http://127.0.0.1:8787/share/abc');
    expect(share.includeTranscript).toBe(false);
    await user.click(screen.getByRole('button', { name: 'Revoke link' }));
    expect(await screen.findByRole('button', { name: 'Create share link' })).toBeInTheDocument();
    expect(requests.map((r) => r.method)).toEqual(['GET', 'POST', 'DELETE']);
  });
});
