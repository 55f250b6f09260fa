import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { DevicesScreen } from './DevicesScreen';

const BASE = 'http://127.0.0.1:8787';
const devices = [
  { id: 'dev_1', platform: 'desktop-linux', name: null, lastSeenAt: '2026-03-02T10:00:00Z' },
  { id: 'dev_2', platform: 'ios', name: 'Work phone', lastSeenAt: '2026-03-01T10:00:00Z' },
];
const server = setupServer(http.get(`${BASE}/api/devices`, () => HttpResponse.json({ devices })));

// Room for a busy two-core machine; nothing here measures time.
vi.setConfig({ testTimeout: 20_000 });

beforeAll(() => server.listen({ onUnhandledRequest: 'error' }));
afterEach(() => server.resetHandlers());
afterAll(() => server.close());

describe('DevicesScreen', () => {
  it('names the Linux platform and keeps a row whose revoke failed', async () => {
    server.use(http.delete(`${BASE}/api/devices/dev_2`, () => HttpResponse.json({ error: 'Device not found.' }, { status: 404 })));
    const user = userEvent.setup();
    render(<DevicesScreen />);
    expect(await screen.findByText('Linux', { selector: '.row-title' })).toBeInTheDocument();
    expect(screen.getByText(/^Linux · Last seen/)).toBeInTheDocument();
    await user.click(screen.getAllByRole('button', { name: 'Revoke device' })[1]!);
    await user.click(screen.getByRole('button', { name: 'Revoke' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Device not found.');
    expect(screen.getByText('Work phone')).toBeInTheDocument();
  });

  it('says the list could not be loaded instead of showing no devices', async () => {
    server.use(http.get(`${BASE}/api/devices`, () => HttpResponse.json({}, { status: 500 })));
    render(<DevicesScreen />);
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not load your devices.');
    expect(screen.queryByText('No devices yet')).not.toBeInTheDocument();
  });
});
