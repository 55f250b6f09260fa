import { expect, test, type Page } from '@playwright/test';
import { ARTIFACTS, SERVICE_URL, signUp, uniqueEmail, useStandIn } from './support';

const WIDE = { width: 1440, height: 900 };
const NARROW = { width: 390, height: 844 };

async function plantNotifications(email: string, count: number): Promise<void> {
  const now = Date.now();
  const items = Array.from({ length: count }, (_, i) => ({
    type: ['meeting_ready', 'action_item', 'meeting_failed', 'digest'][i % 4],
    title: ['Weekly sync is ready', 'New action item: send the deck', 'Processing failed', 'Your weekly digest'][i % 4],
    body: i % 2 === 0 ? 'Summary, action items and a follow-up draft are waiting for you in the vault.' : undefined,
    meetingId: i % 4 === 0 ? `mtg_${i}` : undefined,
    createdAt: new Date(now - i * 47 * 60_000).toISOString(),
  }));
  const response = await fetch(`${SERVICE_URL}/__test/notifications`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, items }),
  });
  expect(response.ok).toBe(true);
}

async function shot(page: Page, name: string): Promise<void> {
  await page.screenshot({ path: `${ARTIFACTS}/${name}.png`, animations: 'disabled' });
}

test.beforeEach(async ({ page }) => {
  await useStandIn(page);
});

test('sections navigate through the query; Back and Forward move between them', async ({ page }) => {
  await signUp(page, uniqueEmail('nav'), 'a fine password');
  await page.getByRole('button', { name: 'Action Items' }).click();
  await expect(page.getByRole('heading', { name: 'Action Items', level: 1 })).toBeVisible();
  await expect(page).toHaveURL(/\?tab=actions$/);
  await expect(page.getByRole('button', { name: 'Action Items' })).toHaveAttribute('aria-current', 'page');
  await page.getByRole('button', { name: 'Vault' }).click();
  await expect(page.getByText('Every recorded meeting, summarized and searchable.')).toBeVisible();
  await page.goBack();
  await expect(page.getByRole('heading', { name: 'Action Items', level: 1 })).toBeVisible();
  await page.keyboard.press('Alt+ArrowRight');
  await expect(page.getByRole('heading', { name: 'Meeting Vault', level: 1 })).toBeVisible();
  await page.keyboard.press('Alt+ArrowLeft');
  await expect(page).toHaveURL(/\?tab=actions$/);
  // Record in a browser opens the vault.
  await page.getByRole('button', { name: 'Overview', exact: true }).click();
  await page.getByRole('button', { name: 'Record' }).click();
  await expect(page).toHaveURL(/\?tab=vault$/);
});

test('notifications: badge, mark one read, mark all read', async ({ page }) => {
  const email = uniqueEmail('bell');
  await signUp(page, email, 'a fine password');
  await plantNotifications(email, 12);
  await page.reload();
  const bell = page.getByRole('button', { name: 'Notifications, 12 unread' });
  await expect(bell).toBeVisible();
  await expect(bell).toContainText('9+');
  await bell.click();
  await expect(page.getByRole('heading', { name: 'Notifications' })).toBeVisible();
  await page.getByRole('button', { name: /New action item/ }).first().click();
  await expect(page).toHaveURL(/\?tab=actions$/);
  await expect(page.getByRole('button', { name: 'Notifications, 11 unread' })).toBeVisible();
  await page.getByRole('button', { name: 'Notifications, 11 unread' }).click();
  await page.getByRole('button', { name: 'Mark all read' }).click();
  await expect(page.getByRole('button', { name: 'Notifications', exact: true })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Mark all read' })).toBeDisabled();
});

test('screenshots of sign-in and dashboard, wide and narrow', async ({ page }) => {
  await page.setViewportSize(WIDE);
  await page.goto('/');
  await expect(page.getByRole('heading', { name: 'Welcome back' })).toBeVisible();
  await page.evaluate(() => document.fonts.ready);
  await shot(page, 'signin-wide');
  await page.setViewportSize(NARROW);
  await shot(page, 'signin-narrow');
  await page.getByRole('button', { name: 'Create account' }).click();
  await shot(page, 'signup-narrow');

  const email = uniqueEmail('shots');
  await page.setViewportSize(WIDE);
  await signUp(page, email, 'a fine password');
  await plantNotifications(email, 5);
  await page.reload();
  await expect(page.getByRole('button', { name: 'Notifications, 5 unread' })).toBeVisible();
  await page.evaluate(() => document.fonts.ready);
  await shot(page, 'dashboard-wide');
  await page.getByRole('button', { name: 'Notifications, 5 unread' }).click();
  await expect(page.getByRole('heading', { name: 'Notifications' })).toBeVisible();
  await shot(page, 'dashboard-wide-notifications');
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Sign out' }).click();
  await shot(page, 'dashboard-wide-signout');
  await page.getByRole('button', { name: 'Cancel' }).click();

  await page.setViewportSize(NARROW);
  await expect(page.getByRole('button', { name: 'Open menu' })).toBeVisible();
  await shot(page, 'dashboard-narrow');
  await page.getByRole('button', { name: 'Open menu' }).click();
  await expect(page.getByRole('button', { name: 'Close menu' })).toBeVisible();
  await shot(page, 'dashboard-narrow-menu');
  await page.getByRole('button', { name: 'Close menu' }).click();
  await page.getByRole('button', { name: 'Notifications, 5 unread' }).click();
  await shot(page, 'dashboard-narrow-notifications');
});
