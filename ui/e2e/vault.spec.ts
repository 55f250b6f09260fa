import { expect, test, type Page } from '@playwright/test';
import { ARTIFACTS, SERVICE_URL, signUp, uniqueEmail, useStandIn, wavBase64 } from './support';

// The vault against the stand-in: meetings are planted through its test hooks, everything else goes
// through the interface as a user would.

const WIDE = { width: 1280, height: 820 };
const NARROW = { width: 390, height: 844 };

async function hook(path: string, body?: unknown): Promise<Record<string, unknown>> {
  const response = await fetch(`${SERVICE_URL}${path}`, body === undefined ? {} : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  expect(response.ok, `${path} answered ${response.status}`).toBe(true);
  return (await response.json()) as Record<string, unknown>;
}

const plant = (email: string, fields: Record<string, unknown>) => hook('/__test/meetings', { email, ...fields });
const storedMeetings = async (email: string) => (await hook(`/__test/meetings?email=${encodeURIComponent(email)}`)).meetings as Array<{ id: string }>;

async function signedIn(page: Page, tag: string): Promise<string> {
  const email = uniqueEmail(tag);
  await signUp(page, email, 'a fine password');
  return email;
}

async function openVault(page: Page): Promise<void> {
  await page.getByRole('button', { name: 'Vault' }).click();
  await expect(page.getByRole('heading', { name: 'Meeting Vault', level: 1 })).toBeVisible();
}

const cards = (page: Page) => page.getByRole('list', { name: 'Meetings' }).getByRole('listitem');
/** Only the cards near the view are in the page; each says how many are loaded. */
const loaded = (page: Page, count: number) => expect(cards(page).first()).toHaveAttribute('aria-setsize', String(count));
const scrollToEnd = (page: Page) => page.getByRole('main').evaluate((main) => main.scrollTo(0, main.scrollHeight));

async function shot(page: Page, name: string): Promise<void> {
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: `${ARTIFACTS}/${name}.png`, animations: 'disabled' });
}

const RICH = {
  title: 'Pricing review with Northwind',
  platform: 'zoom',
  durationSeconds: 2460,
  summary: {
    title: 'Pricing review with Northwind',
    summaryHtml:
      '<h4>Where we landed</h4><p>Northwind wants the <strong>annual plan</strong> if onboarding fits in March.</p><ul><li>Budget approved for 40 seats</li><li>Security review still open</li></ul>',
    sentiment: 'positive',
    actionItems: [
      { task: 'Send the revised quote', owner: 'Maya', completed: false },
      { task: 'Book the security review', owner: null, completed: false },
      { task: 'Share onboarding plan', owner: 'Jon', completed: true },
    ],
    followupDrafts: { email: 'Subject: Next steps\n\nThanks for the time today.', whatsapp: 'Thanks for today!', slack: '' },
  },
  transcript: {
    segments: [
      { speaker: 'Maya', text: 'Thanks for joining, shall we start with seats?', startMs: 0, endMs: 4000 },
      { speaker: 'Dana', text: 'Forty seats, annual, if onboarding fits March.', startMs: 4000, endMs: 9000 },
      { speaker: 'Dana', text: 'Security still needs a look.', startMs: 9000, endMs: 12000 },
      { speaker: 'Maya', text: 'I will send the quote today.', startMs: 65000, endMs: 69000 },
    ],
  },
  insights: {
    topics: [
      { label: 'Pricing', mentions: 4 },
      { label: 'Security', mentions: 1 },
    ],
    speakerInsights: [
      { speaker: 'Maya', talkPct: 55, talkMs: 1_353_000, questions: 3, longestMonologueMs: 95_000, sentiment: 'positive' },
      { speaker: 'Dana Reyes', talkPct: 45, talkMs: 1_107_000, questions: 1, longestMonologueMs: 61_000, sentiment: '' },
    ],
    chapters: [
      { title: 'Seats and plan', startMs: 0 },
      { title: 'Next steps', startMs: 65000 },
    ],
    keyMoments: [{ label: 'Budget approved', quote: 'Forty seats, annual.', speaker: 'Dana', startMs: 4000, endMs: 9000 }],
    conversation: { totalSpeakers: 2 },
  },
};

test.beforeEach(async ({ page }) => {
  await useStandIn(page);
});

test('130 meetings load 50, 100, then 130 as the list is scrolled', async ({ page }) => {
  const email = await signedIn(page, 'pages');
  await plant(email, { count: 130, title: 'Planted' });
  await openVault(page);
  await loaded(page, 50);
  await expect(cards(page).first()).toContainText('Planted 1');
  await scrollToEnd(page);
  await loaded(page, 100);
  await scrollToEnd(page);
  await loaded(page, 130);
  await scrollToEnd(page);
  await expect(cards(page).last()).toContainText('Planted 130');
  await expect(cards(page).last()).toHaveAttribute('aria-posinset', '130');
  await expect(page.getByRole('button', { name: 'Load more' })).toHaveCount(0);
});

test('typing a search sends one request; exactly 50 results offer Load more, whose empty answer hides it', async ({ page }) => {
  const email = await signedIn(page, 'search');
  await plant(email, { count: 50, title: 'Roadmap' });
  await plant(email, { count: 5, title: 'Standup' });
  await openVault(page);
  await loaded(page, 50);

  const searches: string[] = [];
  page.on('request', (r) => r.url().includes('/api/meetings?') && r.url().includes('q=') && searches.push(new URL(r.url()).search));
  await page.getByPlaceholder('Search meetings…').pressSequentially('Roadmap');
  await loaded(page, 50);
  await expect(cards(page).filter({ hasText: 'Standup' })).toHaveCount(0);
  expect(searches).toEqual(['?limit=50&offset=0&q=Roadmap&mode=semantic']);

  const more = page.getByRole('button', { name: 'Load more' });
  await more.click();
  await expect(more).toHaveCount(0);
  await loaded(page, 50);
  expect(searches[1]).toBe('?limit=50&offset=50&q=Roadmap&mode=semantic');
});

test('a processing meeting turns ready through polling', async ({ page }) => {
  const email = await signedIn(page, 'poll');
  await plant(email, { title: 'Still cooking', status: 'processing', readyAfterMs: 500 });
  await page.clock.install();
  await openVault(page);
  const card = cards(page).filter({ hasText: 'Still cooking' });
  await expect(card).toContainText('processing');
  await page.waitForTimeout(600);
  await page.clock.fastForward(15_000);
  await expect(card).not.toContainText('processing');
});

test('an uploaded WAV opens its meeting; a file one byte over the limit is refused without a request', async ({ page }) => {
  await signedIn(page, 'upload');
  await openVault(page);
  const sent: string[] = [];
  page.on('request', (r) => r.url().startsWith(SERVICE_URL) && r.method() !== 'GET' && sent.push(`${r.method()} ${new URL(r.url()).pathname}`));

  const choose = async (file: { name: string; mimeType: string; buffer: Buffer }) => {
    await page.getByRole('button', { name: 'New' }).click();
    const chooser = page.waitForEvent('filechooser');
    await page.getByRole('menuitem', { name: 'Upload recording' }).click();
    await (await chooser).setFiles(file);
  };

  await choose({ name: 'too-big.wav', mimeType: 'audio/wav', buffer: Buffer.alloc(4_194_305) });
  await expect(page.getByRole('alert')).toHaveText('Browser uploads are limited to ~4 MB. For longer recordings, capture with the Lumra extension or desktop app.');
  expect(sent).toEqual([]);

  await choose({ name: 'Design sync.wav', mimeType: 'audio/wav', buffer: Buffer.from(wavBase64(2), 'base64') });
  const dialog = page.getByRole('dialog', { name: 'Upload recording' });
  await expect(dialog).toContainText('We’ll transcribe & summarize it.');
  await expect(dialog.getByLabel('Title')).toHaveValue('Design sync');
  await expect(dialog.getByLabel('Title')).toBeFocused();
  await expect(page.getByRole('alert')).toHaveCount(0);
  await dialog.getByRole('button', { name: 'Save & process' }).click();
  await expect(page).toHaveURL(/tab=vault&meeting=mtg_/);
  await expect(page.getByRole('heading', { name: 'Design sync', level: 2 })).toBeVisible();
  expect(sent.slice(0, 2)).toEqual(['POST /api/meetings', expect.stringMatching(/^POST \/api\/meetings\/mtg_\w+\/process$/)]);
});

test('a text file is refused by the service and leaves no meeting behind', async ({ page }) => {
  const email = await signedIn(page, 'notaudio');
  await openVault(page);
  await page.getByRole('button', { name: 'New' }).click();
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('menuitem', { name: 'Upload recording' }).click();
  await (await chooser).setFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('just some notes\n') });
  await page.getByRole('button', { name: 'Save & process' }).click();
  await expect(page.getByRole('alert')).toHaveText("That file type isn't supported. Upload an audio recording (m4a, mp3, wav, …).");
  await expect(page.getByRole('button', { name: 'New' })).toBeEnabled();
  await expect.poll(() => storedMeetings(email)).toEqual([]);
});

test('a tick and the summary survive a reload; an inline script in the summary never runs', async ({ page }) => {
  const email = await signedIn(page, 'tick');
  const planted = await plant(email, {
    ...RICH,
    summary: { ...RICH.summary, summaryHtml: `${RICH.summary.summaryHtml}<img src="x" onerror="window.__owned = 1"><script>window.__owned = 2</script><p>Closing note</p>` },
  });
  const id = (planted.meeting as { id: string }).id;
  await page.goto(`/dashboard?tab=vault&meeting=${id}`);
  await expect(page.getByRole('heading', { name: 'Pricing review with Northwind', level: 2 })).toBeVisible();
  await expect(page.getByText('Closing note')).toBeVisible();
  expect(await page.evaluate(() => (window as unknown as { __owned?: number }).__owned)).toBeUndefined();

  const saved = page.waitForResponse((r) => r.request().method() === 'PATCH' && r.url().endsWith(`/api/meetings/${id}`));
  await page.getByRole('checkbox', { name: /Send the revised quote/ }).check();
  expect((await saved).ok()).toBe(true);
  await expect(page.getByRole('heading', { name: 'Action items · 1 open' })).toBeVisible();
  await page.reload();
  await expect(page.getByRole('checkbox', { name: /Send the revised quote/ })).toBeChecked();
  await expect(page.getByText('Northwind wants the annual plan if onboarding fits in March.')).toBeVisible();
  expect(await page.evaluate(() => (window as unknown as { __owned?: number }).__owned)).toBeUndefined();
});

test('an unknown meeting is unavailable; a notification opens a meeting while the vault is shown', async ({ page }) => {
  const email = await signedIn(page, 'open');
  await page.goto('/dashboard?tab=vault&meeting=mtg_doesnotexist');
  await expect(page.getByRole('region', { name: 'Meeting unavailable' })).toBeVisible();
  await page.getByRole('button', { name: 'Back to vault' }).click();
  await expect(page).toHaveURL(/\?tab=vault$/);

  const planted = await plant(email, { title: 'From the bell' });
  const id = (planted.meeting as { id: string }).id;
  await hook('/__test/notifications', { email, items: [{ type: 'meeting_ready', title: 'From the bell is ready', meetingId: id }] });
  await page.reload();
  await expect(cards(page)).toHaveCount(1);
  await page.getByRole('button', { name: 'Notifications, 1 unread' }).click();
  await page.getByRole('button', { name: /From the bell is ready/ }).click();
  await expect(page.getByRole('heading', { name: 'From the bell', level: 2 })).toBeVisible();
});

test('screenshots of the list and a meeting, wide and narrow', async ({ page }) => {
  await page.setViewportSize(WIDE);
  const email = await signedIn(page, 'vaultshots');
  await plant(email, {
    meetings: [
      RICH,
      { title: 'Weekly product sync', platform: 'meet', source: 'desktop', durationSeconds: 1800, status: 'processing' },
      { title: 'Candidate interview — backend', source: 'upload', durationSeconds: 3300 },
      { title: 'Board prep notes', source: 'web', manual: true },
      { title: 'Customer call: Acme renewal', source: 'desktop', durationSeconds: 1260, status: 'failed', failureReason: 'The recording was empty.' },
      { title: '1:1 with Priya', source: 'desktop', durationSeconds: 1500 },
    ],
  });
  await openVault(page);
  await expect(cards(page)).toHaveCount(6);
  await shot(page, 'vault-list-wide');
  await cards(page).first().click();
  await expect(page.getByRole('heading', { name: 'Speaker breakdown' })).toBeVisible();
  await shot(page, 'vault-detail-wide');
  await page.getByRole('button', { name: 'Show full transcript' }).click();
  await shot(page, 'vault-detail-transcript-wide');
  await page.setViewportSize(NARROW);
  await page.getByRole('main').evaluate((main) => main.scrollTo(0, 0));
  await shot(page, 'vault-detail-narrow');
  await page.getByRole('button', { name: 'Back to vault' }).click();
  await expect(cards(page)).toHaveCount(6);
  await shot(page, 'vault-list-narrow');
});
