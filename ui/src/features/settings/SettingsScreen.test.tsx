import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { SettingsScreen } from './SettingsScreen';

const BASE = 'http://127.0.0.1:8787';
const me = { email: 'Asha@Example.com', preferences: { displayName: 'Asha', timezone: 'Asia/Kolkata', language: 'hi', whatsappNumber: '911234', vocabulary: ['GST'] } };
let patched: Record<string, unknown> | null = null;
const server = setupServer(
  http.get(`${BASE}/api/me`, () => HttpResponse.json(me)),
  http.patch(`${BASE}/api/me`, async ({ request }) => {
    patched = (await request.json()) as Record<string, unknown>;
    return HttpResponse.json({ ok: true });
  }),
);

// Room for a busy two-core machine; nothing here measures time.
vi.setConfig({ testTimeout: 20_000 });

beforeAll(() => {
  server.listen({ onUnhandledRequest: 'error' });
  // A short zone list keeps the form light; the choices themselves are not what is tested here.
  vi.spyOn(Intl, 'supportedValuesOf').mockReturnValue(['Asia/Kolkata', 'Europe/London', 'UTC']);
});
afterEach(() => {
  server.resetHandlers();
  patched = null;
});
afterAll(() => {
  server.close();
  vi.restoreAllMocks();
});

describe('SettingsScreen', () => {
  it('stores the WhatsApp number as digits once the service took it', async () => {
    const user = userEvent.setup();
    render(<SettingsScreen />);
    const number = await screen.findByLabelText('WhatsApp number');
    // The loaded number is stored by an effect after the form first shows.
    await waitFor(() => expect(window.localStorage.getItem('lumra_whatsapp')).toBe('911234'));
    fireEvent.change(number, { target: { value: '+91 98765 43210' } });
    await user.click(screen.getByText('Save settings'));
    expect(await screen.findByText('Saved!')).toBeInTheDocument();
    expect(window.localStorage.getItem('lumra_whatsapp')).toBe('919876543210');
    expect(patched).toEqual(expect.objectContaining({ displayName: 'Asha', timezone: 'Asia/Kolkata', language: 'hi', whatsappNumber: '919876543210', vocabulary: ['GST'] }));
  });

  it('reports a refused save and keeps the stored number', async () => {
    server.use(http.patch(`${BASE}/api/me`, () => HttpResponse.json({ error: 'That time zone is not known.' }, { status: 400 })));
    const user = userEvent.setup();
    render(<SettingsScreen />);
    const number = await screen.findByLabelText('WhatsApp number');
    fireEvent.change(number, { target: { value: '99' } });
    await user.click(screen.getByText('Save settings'));
    expect(await screen.findByRole('alert')).toHaveTextContent('That time zone is not known.');
    expect(screen.queryByText('Saved!')).not.toBeInTheDocument();
    expect(window.localStorage.getItem('lumra_whatsapp')).toBe('911234');
  });

  it('adds vocabulary by Enter, skipping a repeat in other case', async () => {
    const user = userEvent.setup();
    render(<SettingsScreen />);
    const field = await screen.findByPlaceholderText('Add a name, acronym, or term…');
    await user.type(field, 'gst{Enter}Lumra{Enter}');
    expect(screen.getAllByTitle(/^Remove /).map((b) => b.getAttribute('aria-label'))).toEqual(['Remove GST', 'Remove Lumra']);
    expect(field).toHaveValue('');
  });

  it('enables deletion only for the account e-mail, in any letter case', async () => {
    const user = userEvent.setup();
    render(<SettingsScreen />);
    await user.click(await screen.findByText('Delete account', { selector: 'button' }));
    const confirm = screen.getByText('Permanently delete account');
    const field = screen.getByPlaceholderText('Asha@Example.com');
    await user.type(field, 'asha@example.co');
    expect(confirm).toBeDisabled();
    await user.type(field, 'm ');
    expect(confirm).toBeEnabled();
  });

  it('says the settings could not be loaded instead of showing an empty form', async () => {
    server.use(http.get(`${BASE}/api/me`, () => HttpResponse.json({}, { status: 503 })));
    render(<SettingsScreen />);
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not load your settings.');
    expect(screen.queryByText('Save settings')).not.toBeInTheDocument();
  });
});
