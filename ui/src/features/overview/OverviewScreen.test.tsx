import { render, screen } from '@testing-library/react';
import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { OverviewScreen } from './OverviewScreen';

const BASE = 'http://127.0.0.1:8787';
const emptyAnalytics = { totals: { meetings: 0, durationSeconds: 0 } };
const server = setupServer(
  http.get(`${BASE}/api/analytics`, () => HttpResponse.json(emptyAnalytics)),
  http.get(`${BASE}/api/meetings`, () => HttpResponse.json({ meetings: [] })),
  http.get(`${BASE}/api/action-items`, () => HttpResponse.json({ items: [] })),
);
const down = () => HttpResponse.json({ error: 'Service unavailable.' }, { status: 503 });

// Room for a busy two-core machine; nothing here measures time.
vi.setConfig({ testTimeout: 20_000 });

beforeAll(() => server.listen({ onUnhandledRequest: 'error' }));
afterEach(() => server.resetHandlers());
afterAll(() => server.close());

describe('OverviewScreen', () => {
  it('welcomes a new account with the empty card', async () => {
    render(<OverviewScreen displayName={null} go={vi.fn()} />);
    expect(await screen.findByRole('region', { name: 'No meetings yet' })).toBeInTheDocument();
  });

  it.each([
    ['every load fails', ['analytics', 'meetings', 'action-items'], 'Could not load your overview.'],
    ['the figures fail', ['analytics'], 'Part of your overview could not be loaded.'],
  ])('when %s it says so instead of showing an empty account', async (_, failing, line) => {
    server.use(...failing.map((path) => http.get(`${BASE}/api/${path}`, down)));
    render(<OverviewScreen displayName="Asha" go={vi.fn()} />);
    expect(await screen.findByRole('alert')).toHaveTextContent(line);
    expect(screen.queryByRole('region', { name: 'No meetings yet' })).not.toBeInTheDocument();
  });
});
