import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { IntegrationsScreen } from './IntegrationsScreen';

const BASE = 'http://127.0.0.1:8787';
const hook = { id: 'int_1', provider: 'slack', kind: 'webhook', label: 'Team channel', enabled: true };
const notion = { id: 'int_2', provider: 'notion', kind: 'oauth', label: null, enabled: true, notionParentId: null };
const server = setupServer(http.get(`${BASE}/api/integrations`, () => HttpResponse.json({ integrations: [hook, notion] })));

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
    const row = await screen.findByRole('listitem', { name: 'Team channel' });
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

  it('connect links go to the service and come back to this section', async () => {
    window.history.replaceState(null, '', '/dashboard?tab=integrations');
    render(<IntegrationsScreen />);
    const [link] = await screen.findAllByRole('link', { name: 'Connect' });
    const href = new URL(link!.getAttribute('href')!);
    expect(href.origin + href.pathname).toBe(`${BASE}/api/integrations/oauth/hubspot/start`);
    expect(href.searchParams.get('return')).toBe(`${window.location.origin}/dashboard?tab=integrations`);
  });
});
