import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { storeToken } from '../../lib/session';
import { IntegrationsScreen } from './IntegrationsScreen';

const BASE = 'http://127.0.0.1:8787';
const hook = { id: 'int_1', provider: 'slack', kind: 'webhook', label: 'Team channel', enabled: true };
const notion = { id: 'int_2', provider: 'notion', kind: 'oauth', label: null, enabled: true, notionParentId: null };
const server = setupServer(http.get(`${BASE}/api/integrations`, () => HttpResponse.json({ integrations: [hook, notion] })));

// Room for a busy two-core machine; nothing here measures time.
vi.setConfig({ testTimeout: 20_000 });

beforeAll(() => server.listen({ onUnhandledRequest: 'error' }));
afterEach(() => {
  server.resetHandlers();
  window.history.replaceState(null, '', '/');
});
afterAll(() => server.close());

describe('IntegrationsScreen', () => {
  it('puts a paused switch back when the service refuses it', async () => {
    server.use(http.patch(`${BASE}/api/integrations/int_1`, () => HttpResponse.json({ error: 'Integration not found.' }, { status: 404 })));
    const user = userEvent.setup();
    render(<IntegrationsScreen />);
    const row = (await screen.findByText('Team channel')).closest('li')!;
    await user.click(within(row).getByRole('button', { name: 'Pause' }));
    expect(await within(row).findByRole('alert')).toHaveTextContent('Integration not found.');
    expect(within(row).getByRole('button', { name: 'Pause' })).toBeInTheDocument();
    expect(within(row).queryByText('Paused')).not.toBeInTheDocument();
  });

  it('offers Test on webhooks only and marks a connected app', async () => {
    render(<IntegrationsScreen />);
    const webhook = await screen.findByRole('listitem', { name: 'Team channel' });
    const app = screen.getByRole('listitem', { name: 'Notion' });
    expect(within(webhook).getByRole('button', { name: 'Test' })).toBeInTheDocument();
    expect(within(app).queryByRole('button', { name: 'Test' })).not.toBeInTheDocument();
    expect(within(app).getByText('Pick a destination page so summaries can be created.')).toBeInTheDocument();
    const cards = screen.getByRole('region', { name: 'Connected apps' });
    expect(within(cards).getAllByRole('link', { name: 'Connect' })).toHaveLength(2);
  });

  it('shows the last list at once when it comes back, but not to another session', async () => {
    storeToken('session-a');
    const first = render(<IntegrationsScreen />);
    await screen.findByRole('listitem', { name: 'Team channel' });
    first.unmount();
    // The reload never answers: whatever shows comes from memory.
    server.use(http.get(`${BASE}/api/integrations`, () => new Promise<Response>(() => undefined)));
    const again = render(<IntegrationsScreen />);
    expect(screen.getByRole('listitem', { name: 'Team channel' })).toBeInTheDocument();
    again.unmount();
    storeToken('session-b');
    render(<IntegrationsScreen />);
    expect(screen.queryByRole('listitem', { name: 'Team channel' })).not.toBeInTheDocument();
    expect(screen.getByRole('status', { name: 'Loading your integrations…' })).toBeInTheDocument();
  });

  it('connect links go to the service and come back to this section', async () => {
    window.history.replaceState(null, '', '/dashboard?tab=integrations');
    render(<IntegrationsScreen />);
    await screen.findByText('Team channel');
    const [link] = screen.getAllByRole('link', { name: 'Connect' });
    const href = new URL(link!.getAttribute('href')!);
    expect(href.origin + href.pathname).toBe(`${BASE}/api/integrations/oauth/hubspot/start`);
    expect(href.searchParams.get('return')).toBe(`${window.location.origin}/dashboard?tab=integrations`);
  });
});
