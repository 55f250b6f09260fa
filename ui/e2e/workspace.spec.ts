import { expect, test, type Page } from '@playwright/test';
import { ARTIFACTS, SERVICE_URL, signUp, uniqueEmail, useFakeShell, useStandIn } from './support';

// The workspace screens against the stand-in, with the service's clock and the page's clock pinned to
// the same Thursday so the day and week charts are known.
const NOW = '2026-03-12T10:00:00.000Z';
const WIDE = { width: 1280, height: 900 };
const NARROW = { width: 390, height: 844 };
const PASSWORD = 'a fine password';

async function hook(path: string, body: unknown): Promise<void> {
  const response = await fetch(`${SERVICE_URL}/__test/${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  expect(response.ok, `${path}: ${await response.clone().text()}`).toBe(true);
}

/** The whole screen, wide and narrow: the content scrolls inside the shell, so the window is made tall. */
async function shots(page: Page, name: string): Promise<void> {
  await page.evaluate(() => document.fonts.ready);
  for (const [size, height] of [
    ['wide', 1600],
    ['narrow', 2600],
  ] as const) {
    await page.setViewportSize({ ...(size === 'wide' ? WIDE : NARROW), height });
    await page.evaluate(() => document.querySelector('main')?.scrollTo(0, 0));
    await page.screenshot({ path: `${ARTIFACTS}/${name}-${size}.png`, animations: 'disabled' });
  }
  await page.setViewportSize(WIDE);
}

const section = (page: Page, name: string) => page.getByRole('navigation', { name: 'Dashboard sections' }).getByRole('button', { name, exact: true });

const at = (iso: string) => ({ createdAt: iso });
const talk = (speaker: string, seconds: number) => ({ speaker, text: 'We agreed on the launch plan.', startMs: 0, endMs: seconds * 1000 });

function plantedMeetings() {
  return [
    { ...at('2026-03-12T08:00:00Z'), title: 'Pricing review', platform: 'google-meet', source: 'desktop', durationSeconds: 1800, language: 'hi', summary: { sentiment: 'positive', actionItems: [{ task: 'Send the revised price sheet', owner: 'Asha', completed: false }] }, transcript: { segments: [talk('Asha', 600), talk('Ravi', 300)] }, insights: { topics: [{ label: 'Pricing', mentions: 3 }] } },
    { ...at('2026-03-12T07:00:00Z'), title: 'Standup', platform: 'zoom', source: 'desktop', durationSeconds: 900, language: 'en', summary: { sentiment: 'negative' } },
    { ...at('2026-03-12T06:00:00Z'), title: 'Hiring sync', platform: 'google-meet', source: 'extension', durationSeconds: 1200, language: 'HI', status: 'processing' },
    { ...at('2026-03-03T09:00:00Z'), title: 'Client kickoff', platform: 'teams', source: 'desktop', durationSeconds: 3600, language: 'ta', insights: { topics: [{ label: 'Pricing', mentions: 1 }] } },
    { ...at('2026-02-20T09:00:00Z'), title: 'Board prep', platform: 'zoom', source: 'desktop', durationSeconds: 2400, status: 'failed' },
  ];
}

async function signedIn(page: Page, tag: string): Promise<string> {
  const email = uniqueEmail(tag);
  await signUp(page, email, PASSWORD);
  return email;
}

test.beforeEach(async ({ page }) => {
  await hook('clock', { now: NOW });
  await page.clock.setFixedTime(NOW);
  await useStandIn(page);
});

test.afterEach(async () => {
  await hook('clock', { now: null });
  await hook('app-providers', { providers: ['notion', 'hubspot', 'zoho', 'google-calendar'] });
});

test('overview and analytics show the planted meetings', async ({ page }) => {
  const email = await signedIn(page, 'overview');
  await expect(page.getByRole('region', { name: 'No meetings yet' })).toBeVisible();
  await hook('meetings', { email, meetings: plantedMeetings() });
  await hook('fail-next', { path: '/api/analytics', status: 500 });
  await section(page, 'Analytics').click();
  await expect(page.getByRole('region', { name: 'Could not load analytics' })).toContainText('Please refresh and try again.');

  await section(page, 'Overview').click();
  const meetings = page.getByRole('group', { name: 'Meetings', exact: true });
  await expect(meetings).toContainText('5');
  await expect(meetings).toContainText('+3 this wk');
  await expect(page.getByRole('group', { name: 'Recorded', exact: true })).toContainText('2h 45m');
  await expect(page.getByRole('group', { name: 'Open actions', exact: true })).toContainText('Across 1 meetings');
  await expect(page.getByRole('region', { name: 'Open actions', exact: true })).toContainText('Asha · Pricing review');
  const recent = page.getByRole('region', { name: 'Recent meetings' });
  await expect(recent.getByRole('button')).toHaveCount(6); // five rows and "View all"
  await expect(recent.getByRole('button', { name: /Board prep/ })).toContainText('Failed');
  await expect(recent.getByRole('button', { name: /Hiring sync/ })).toContainText('processing');
  const days = page.getByRole('list', { name: 'Meetings per day' }).getByRole('listitem');
  await expect(days).toHaveCount(14);
  await expect(days.last()).toHaveAttribute('title', 'Mar 12: 3');
  await expect(days.nth(4)).toHaveAttribute('title', 'Mar 3: 1');
  await shots(page, 'overview');

  await recent.getByRole('button', { name: /Pricing review/ }).click();
  await expect(page).toHaveURL(/tab=vault&meeting=/);

  await section(page, 'Analytics').click();
  await expect(page.getByRole('group', { name: 'Total meetings' })).toContainText('5');
  const weeks = page.getByRole('list', { name: 'Meetings per week' }).getByRole('listitem');
  await expect(weeks).toHaveCount(8);
  await expect(weeks.last()).toHaveAttribute('title', 'Mar 9: 3 meetings');
  await expect(weeks.nth(6)).toHaveAttribute('title', 'Mar 2: 1 meeting');
  await expect(weeks.nth(5)).toHaveAttribute('title', 'Feb 23: 0 meetings');
  const languages = page.getByRole('list', { name: 'By language' });
  await expect(languages).toContainText('Hindi');
  await expect(languages).toContainText('ta');
  await expect(page.getByRole('list', { name: 'By platform' })).toContainText('google meet');
  await expect(page.getByRole('list', { name: 'Trending topics' })).toContainText('Pricing');
  await expect(page.getByRole('list', { name: 'Talk time by speaker' })).toContainText('Asha');
  await shots(page, 'analytics');
});

test('a webhook is refused, added, tested, paused across a reload and removed', async ({ page }) => {
  const email = await signedIn(page, 'hooks');
  await section(page, 'Integrations').click();
  await expect(page.getByText('No integrations yet. Add a webhook or connect an app above.')).toBeVisible();
  const webhooks = page.getByRole('region', { name: 'Webhooks' });
  await webhooks.getByPlaceholder('https://hooks.slack.com/services/T000/B000/XXXX').fill('http://hooks.example.com/plain');
  await webhooks.getByRole('button', { name: 'Add webhook' }).click();
  await expect(webhooks.getByRole('alert')).toHaveText('Webhook addresses must start with https://.');

  await webhooks.getByPlaceholder('https://hooks.slack.com/services/T000/B000/XXXX').fill('https://hooks.example.com/services/T1/B2/abc');
  await webhooks.getByPlaceholder('Label (optional)').fill('Team channel');
  await webhooks.getByRole('button', { name: 'Add webhook' }).click();
  const row = page.getByRole('listitem', { name: 'Team channel' });
  await expect(row).toContainText('Slack · webhook');
  await expect(webhooks.getByPlaceholder('Label (optional)')).toHaveValue('');

  await row.getByRole('button', { name: 'Test' }).click();
  await expect(row.getByRole('status')).toHaveText('Test sent.');
  const outbox = (await (await fetch(`${SERVICE_URL}/__test/outbox?email=${encodeURIComponent(email)}`)).json()) as { messages: unknown[] };
  expect(outbox.messages).toHaveLength(1);

  await row.getByRole('button', { name: 'Pause' }).click();
  await expect(row.getByText('Paused')).toBeVisible();
  await shots(page, 'integrations');
  await page.reload();
  await expect(page.getByRole('listitem', { name: 'Team channel' }).getByText('Paused')).toBeVisible();
  await page.getByRole('listitem', { name: 'Team channel' }).getByRole('button', { name: 'Remove integration' }).click();
  await expect(page.getByText('No integrations yet. Add a webhook or connect an app above.')).toBeVisible();
});

test('Notion connects through the consent page; Zoho without credentials says so', async ({ page }) => {
  const email = await signedIn(page, 'notion');
  await section(page, 'Integrations').click();
  const apps = page.getByRole('region', { name: 'Connected apps' });
  await apps.getByRole('link', { name: 'Connect' }).first().click();
  await expect(page.getByRole('heading', { name: /Notion/ })).toBeVisible();
  await page.getByLabel('Email').fill(email);
  await page.getByLabel('Password').fill(PASSWORD);
  await page.getByRole('button', { name: 'Connect', exact: true }).click();
  await expect(page.getByRole('status').filter({ hasText: 'Notion connected.' })).toBeVisible();
  await expect(page).toHaveURL(/tab=integrations&connected=notion/);

  const notion = page.getByRole('listitem', { name: 'Notion' });
  await notion.getByRole('button', { name: 'Choose page' }).click();
  const picker = notion.getByRole('combobox', { name: 'Notion page' });
  const firstPage = (await picker.locator('option').nth(1).textContent()) ?? '';
  await picker.selectOption({ index: 1 });
  await expect(notion).toContainText(`Summaries are saved to ${firstPage}.`);

  await hook('app-providers', { providers: [] });
  await apps.getByRole('link', { name: 'Connect' }).last().click();
  await expect(page.getByRole('alert').filter({ hasText: 'Zoho CRM' })).toHaveText("Zoho CRM isn't set up yet — its OAuth credentials are missing on the server.");
});

test('inside the desktop app a connection opens in the browser and its return keeps the session', async ({ page }) => {
  await useFakeShell(page);
  await signedIn(page, 'shellconnect');
  await section(page, 'Integrations').click();
  await page.getByRole('region', { name: 'Connected apps' }).getByRole('link', { name: 'Connect' }).first().click();
  const opened = await page.evaluate(() => (window as unknown as { __testOpened: string[] }).__testOpened);
  expect(opened).toEqual([`${SERVICE_URL}/api/integrations/oauth/notion/start?return=${encodeURIComponent('lumra://integrations')}`]);
  await expect(page.getByRole('heading', { name: 'Integrations', level: 1 })).toBeVisible();

  await section(page, 'Overview').click();
  await page.evaluate(() =>
    (window as unknown as { __testEmit: (e: string, p: unknown) => void }).__testEmit('deep-link://new-url', [
      'lumra://integrations?error=not_configured&provider=zoho',
    ]),
  );
  await expect(page.getByRole('alert')).toHaveText("Zoho CRM isn't set up yet — its OAuth credentials are missing on the server.");
  await expect(page.getByRole('heading', { name: 'Integrations', level: 1 })).toBeVisible();
});

test('the calendar shows each of its three states', async ({ page }) => {
  const email = await signedIn(page, 'calendar');
  await section(page, 'Calendar').click();
  const card = page.getByRole('region', { name: 'Auto-capture' });
  await expect(card.getByRole('link', { name: 'Connect Google Calendar' })).toHaveAttribute('href', /\/api\/integrations\/oauth\/google-calendar\/start\?return=/);

  await hook('calendar', { email, needsReconnect: true });
  await section(page, 'Overview').click();
  await section(page, 'Calendar').click();
  await expect(card).toContainText('Reconnect needed');
  await expect(card.getByRole('link', { name: 'Reconnect' })).toBeVisible();

  await hook('calendar', {
    email,
    events: [
      { title: 'Design review', start: '2026-03-12T15:30:00Z', hangoutLink: 'https://meet.example.com/abc' },
      { title: 'Quarterly planning', start: '2026-03-13T09:00:00Z' },
    ],
  });
  await section(page, 'Overview').click();
  await section(page, 'Calendar').click();
  await expect(card).toContainText('Connected');
  const upcoming = page.getByRole('region', { name: 'Upcoming meetings' });
  await expect(upcoming.getByRole('listitem')).toHaveCount(2);
  await expect(upcoming.getByRole('link', { name: 'Join' })).toHaveAttribute('href', 'https://meet.example.com/abc');
  await shots(page, 'calendar');
});

test('a device is revoked after the confirm dialog', async ({ page }) => {
  await signedIn(page, 'devices');
  await section(page, 'Devices').click();
  const row = page.getByRole('listitem').filter({ hasText: 'Linux · Last seen' });
  await expect(row).toBeVisible();
  await shots(page, 'devices');
  await row.getByRole('button', { name: 'Revoke device' }).click();
  const dialog = page.getByRole('dialog', { name: 'Remove this device?' });
  await expect(dialog).toContainText('It will be signed out automatically.');
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await expect(row).toBeVisible();
  await row.getByRole('button', { name: 'Revoke device' }).click();
  await page.getByRole('dialog', { name: 'Remove this device?' }).getByRole('button', { name: 'Revoke' }).click();
  await expect(page.getByRole('region', { name: 'No devices yet' })).toBeVisible();
});

test('settings are saved and kept; a refused save is reported', async ({ page }) => {
  await signedIn(page, 'settings');
  await section(page, 'Settings').click();
  await page.getByRole('textbox', { name: 'Display name' }).fill('Asha Rao');
  await page.getByRole('combobox', { name: 'Timezone' }).selectOption('Asia/Kolkata');
  await page.getByRole('combobox', { name: 'Default language' }).selectOption('hinglish');
  await page.getByRole('combobox', { name: 'Default summary template' }).selectOption('sales');
  await expect(page.getByText('Buyer needs, objections, budget/timeline, and next steps.')).toBeVisible();
  await page.getByRole('textbox', { name: 'WhatsApp number' }).fill('+91 98765 43210');
  const term = page.getByPlaceholder('Add a name, acronym, or term…');
  await term.fill('GST');
  await term.press('Enter');
  await term.fill('gst');
  await term.press('Enter');
  await term.fill('Lumra');
  await page.getByRole('button', { name: 'Add', exact: true }).click();
  await expect(page.getByRole('button', { name: /^Remove / })).toHaveCount(2);
  await page.getByRole('button', { name: 'Save settings' }).click();
  await expect(page.getByText('Saved!')).toBeVisible();
  await expect(page.getByText('Asha Rao', { exact: true })).toBeVisible(); // the sidebar follows
  expect(await page.evaluate(() => window.localStorage.getItem('lumra_whatsapp'))).toBe('919876543210');
  await shots(page, 'settings');

  await page.reload();
  await expect(page.getByRole('textbox', { name: 'Display name' })).toHaveValue('Asha Rao');
  await expect(page.getByRole('combobox', { name: 'Timezone' })).toHaveValue('Asia/Kolkata');
  await expect(page.getByRole('combobox', { name: 'Default language' })).toHaveValue('hinglish');
  await expect(page.getByRole('combobox', { name: 'Default summary template' })).toHaveValue('sales');
  await expect(page.getByRole('textbox', { name: 'WhatsApp number' })).toHaveValue('919876543210');
  await expect(page.getByRole('button', { name: 'Remove Lumra' })).toBeVisible();

  await hook('fail-next', { path: '/api/me', status: 400, error: 'That time zone is not known.' });
  await page.getByRole('textbox', { name: 'WhatsApp number' }).fill('44 20 7946 0018');
  await page.getByRole('button', { name: 'Save settings' }).click();
  await expect(page.getByRole('alert')).toHaveText('That time zone is not known.');
  expect(await page.evaluate(() => window.localStorage.getItem('lumra_whatsapp'))).toBe('919876543210');
});

test('deleting the account signs out and the old password no longer works', async ({ page }) => {
  const email = await signedIn(page, 'delete');
  await section(page, 'Settings').click();
  await page.getByRole('button', { name: 'Delete account' }).click();
  const confirm = page.getByRole('button', { name: 'Permanently delete account' });
  await expect(confirm).toBeDisabled();
  await page.getByPlaceholder(email).fill(email.toUpperCase());
  await confirm.click();
  await expect(page.getByRole('heading', { name: 'Welcome back' })).toBeVisible();
  const leftover = await page.evaluate(() => Object.keys(window.localStorage).filter((k) => k.startsWith('lumra_') && k !== 'lumra_backend'));
  expect(leftover).toEqual([]);

  await page.getByLabel('Email').fill(email);
  await page.getByPlaceholder('Password').fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
  await expect(page.getByRole('alert')).toBeVisible();
  await expect(page.getByRole('heading', { name: 'Welcome back' })).toBeVisible();
});
