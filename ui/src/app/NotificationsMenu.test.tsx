import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { NotificationsMenu, badgeText, type Notification } from './NotificationsMenu';

const BASE = 'http://127.0.0.1:8787';
let list: Notification[] = [];
let unread = 0;
const reads: unknown[] = [];

const server = setupServer(
  http.get(`${BASE}/api/notifications`, () => HttpResponse.json({ items: list, unreadCount: unread })),
  http.post(`${BASE}/api/notifications/read`, async ({ request }) => {
    const body = (await request.json()) as { all?: boolean; ids?: string[] };
    reads.push(body);
    if (body.all) unread = 0;
    else unread = Math.max(0, unread - (body.ids?.length ?? 0));
    return HttpResponse.json({ unreadCount: unread });
  }),
);

function notifications(count: number): Notification[] {
  return Array.from({ length: count }, (_, i) => ({
    id: `n${i}`,
    type: i === 0 ? 'meeting_ready' : i === 1 ? 'action_item' : 'mystery',
    title: `Note ${i}`,
    createdAt: new Date().toISOString(),
    read: false,
    meetingId: i === 0 || i === 2 ? `m${i}` : undefined,
  }));
}

beforeAll(() => server.listen({ onUnhandledRequest: 'error' }));
afterEach(() => {
  reads.length = 0;
});
afterAll(() => server.close());

describe('badgeText', () => {
  it.each([
    [1, '1'],
    [9, '9'],
    [10, '9+'],
    [12, '9+'],
  ])('%i shows %s', (count, text) => expect(badgeText(count)).toBe(text));
});

describe('NotificationsMenu', () => {
  it('shows 9+ for 12 unread; opening a row marks it read at once and navigates', async () => {
    list = notifications(12);
    unread = 12;
    const go = vi.fn();
    const user = userEvent.setup();
    render(<NotificationsMenu go={go} />);
    const bell = await screen.findByRole('button', { name: 'Notifications, 12 unread' });
    expect(bell).toHaveTextContent('9+');
    await user.click(bell);
    await user.click(screen.getByRole('button', { name: /Note 2/ }));
    expect(screen.getByRole('button', { name: 'Notifications, 11 unread' })).toBeInTheDocument();
    expect(go).toHaveBeenCalledWith('vault', { meeting: 'm2' });
    await waitFor(() => expect(reads).toEqual([{ ids: ['n2'] }]));
  });

  it.each([
    ['a meeting', 0, ['vault', { meeting: 'm0' }]],
    ['an action item', 1, ['actions']],
  ])('a row for %s navigates to its place', async (_label, index, expected) => {
    list = notifications(2);
    unread = 2;
    const go = vi.fn();
    const user = userEvent.setup();
    render(<NotificationsMenu go={go} />);
    await user.click(await screen.findByRole('button', { name: 'Notifications, 2 unread' }));
    await user.click(screen.getByRole('button', { name: new RegExp(`Note ${index}`) }));
    expect(go).toHaveBeenCalledWith(...expected);
  });

  it('mark all read clears the count at once and takes the reply’s count', async () => {
    list = notifications(3);
    unread = 3;
    const user = userEvent.setup();
    render(<NotificationsMenu go={vi.fn()} />);
    await user.click(await screen.findByRole('button', { name: 'Notifications, 3 unread' }));
    await user.click(screen.getByRole('button', { name: 'Mark all read' }));
    expect(screen.getByRole('button', { name: 'Notifications' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Mark all read' })).toBeDisabled();
    await waitFor(() => expect(reads).toEqual([{ all: true }]));
  });

  it('an empty list says so, and Escape closes the panel', async () => {
    list = [];
    unread = 0;
    const user = userEvent.setup();
    render(<NotificationsMenu go={vi.fn()} />);
    await user.click(screen.getByRole('button', { name: 'Notifications' }));
    expect(await screen.findByRole('heading', { name: "You're all caught up" })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Mark all read' })).toBeDisabled();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('heading', { name: 'Notifications' })).toBeNull();
  });
});
