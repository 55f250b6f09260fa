import { expect, test, type Page } from '@playwright/test';
import { ARTIFACTS, SERVICE_URL, signUp, uniqueEmail, useFakeShell, useStandIn, wavBase64 } from './support';

// The recorder dock inside a stand-in for the desktop shell: the capture commands are simulated,
// everything after Stop is real (meeting creation, storing the files in blob storage with CORS, processing).

const MIX = '/tmp/lumra-e2e.wav';

/** The recording's files in the fake shell; `delayMs` is how long the stop, and each file's upload, take. */
async function provideRecording(page: Page, files: Record<string, string>, delayMs = 0): Promise<void> {
  await page.addInitScript(
    ([recorded, delay]) => {
      const w = window as unknown as Record<string, unknown>;
      w.__testFiles = recorded;
      w.__testDelayMs = delay;
    },
    [files, delayMs] as const,
  );
}

interface StoredMeeting {
  id: string;
  status: string;
  micUrl: string | null;
  tabUrl: string | null;
  files: Record<string, { size: number; wav: { durationSeconds: number } | null } | null>;
}

async function meetingsOf(email: string): Promise<StoredMeeting[]> {
  const response = await fetch(`${SERVICE_URL}/__test/meetings?email=${encodeURIComponent(email)}`);
  return ((await response.json()) as { meetings: StoredMeeting[] }).meetings;
}

const dockShot = (page: Page, name: string) =>
  page.screenshot({ path: `${ARTIFACTS}/${name}.png`, animations: 'disabled' });

test.beforeEach(async ({ page }) => {
  await useStandIn(page);
  await useFakeShell(page);
});

test('record, stop, upload three files and open the meeting in the vault', async ({ page }) => {
  await provideRecording(page, { [MIX]: wavBase64(3), [MIX.replace('.wav', '.mic.wav')]: wavBase64(3, 220), [MIX.replace('.wav', '.sys.wav')]: wavBase64(3, 660) }, 800);
  const email = uniqueEmail('record');
  await page.setViewportSize({ width: 1440, height: 900 });
  await signUp(page, email, 'a fine password');

  const dock = page.getByRole('region', { name: 'Recorder' });
  await expect(dock.getByRole('button', { name: 'Automatic mic' })).toBeVisible();
  await dockShot(page, 'dock-idle-wide');
  await dock.getByTitle('Audio devices').click();
  await expect(dock.getByRole('heading', { name: 'Audio devices' })).toBeVisible();
  await dockShot(page, 'dock-devices-wide');
  await dock.getByRole('combobox', { name: 'Microphone (input)' }).selectOption('bluez_source.headset');
  await dock.getByRole('button', { name: 'Close' }).click();

  // The header's Record button is the same operation as the dock's.
  await page.getByRole('banner').getByRole('button', { name: 'Record' }).click();
  await expect(dock.getByRole('status')).toHaveText('Recording…');
  await expect(dock).toContainText('00:01 · Headset');
  await dockShot(page, 'dock-recording-wide');
  expect(await page.evaluate(() => (window as unknown as { __testCaptures: unknown[] }).__testCaptures)).toEqual([
    { system: true, microphone: true, micDevice: 'bluez_source.headset' },
  ]);

  await dock.getByRole('button', { name: 'Stop' }).click();
  await expect(dock.getByRole('status')).toHaveText('Uploading…');
  await dockShot(page, 'dock-uploading-wide');
  await expect(dock.getByRole('status')).toHaveText('Summarizing…');
  await expect(dock).toContainText(/\d+% uploaded/);
  await dockShot(page, 'dock-storing-wide');
  await expect(page).toHaveURL(/\?tab=vault&meeting=mtg_[0-9a-f]+$/, { timeout: 20_000 });
  await expect(dock.getByRole('button', { name: 'Record' })).toBeVisible();

  const meetingId = new URL(page.url()).searchParams.get('meeting');
  const [meeting] = await meetingsOf(email);
  expect(meeting!.id).toBe(meetingId);
  expect(meeting!.micUrl).toMatch(/\/mic\.wav$/);
  expect(meeting!.tabUrl).toMatch(/\/tab\.wav$/);
  for (const kind of ['audio', 'mic', 'tab']) expect(meeting!.files[kind]!.wav!.durationSeconds).toBeCloseTo(3, 3);
});

test('a processing step that takes a while shows Summarizing…, narrow layout', async ({ page }) => {
  await provideRecording(page, { [MIX]: wavBase64(1) });
  await page.setViewportSize({ width: 390, height: 844 });
  await signUp(page, uniqueEmail('narrow'), 'a fine password');
  const dock = page.getByRole('region', { name: 'Recorder' });
  await expect(dock.getByRole('button', { name: 'Automatic mic' })).toBeVisible();
  await dockShot(page, 'dock-idle-narrow');
  await page.route('**/api/meetings/*/process', async (route) => {
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await route.continue();
  });
  await dock.getByRole('button', { name: 'Record' }).click();
  await expect(dock).toContainText('00:01');
  await dockShot(page, 'dock-recording-narrow');
  await dock.getByRole('button', { name: 'Stop' }).click();
  await expect(dock.getByRole('status')).toHaveText('Summarizing…');
  await expect(dock.getByText('Working')).toBeVisible();
  await dockShot(page, 'dock-processing-narrow');
  await expect(page).toHaveURL(/meeting=mtg_/, { timeout: 20_000 });
});

test('a missing mix ends in an error badge with the whole text as its tooltip', async ({ page }) => {
  await provideRecording(page, {});
  await signUp(page, uniqueEmail('nomix'), 'a fine password');
  const dock = page.getByRole('region', { name: 'Recorder' });
  await dock.getByRole('button', { name: 'Record' }).click();
  await dock.getByRole('button', { name: 'Stop' }).click();
  const missing = 'The recording’s files are no longer on this computer.';
  const badge = dock.getByTitle(missing);
  await expect(badge).toHaveText(missing.slice(0, 40));
  await dockShot(page, 'dock-error-wide');
});

test('a long service error is cut in the badge and keeps the dock inside a narrow window', async ({ page }) => {
  const longError = 'The meeting service is busy right now; please try again in a few minutes.';
  await provideRecording(page, { [MIX]: wavBase64(1) });
  await page.setViewportSize({ width: 390, height: 844 });
  await signUp(page, uniqueEmail('longerror'), 'a fine password');
  await page.route('**/api/meetings', (route) =>
    route.request().method() === 'POST'
      ? route.fulfill({ status: 503, contentType: 'application/json', body: JSON.stringify({ error: longError }) })
      : route.continue(),
  );
  const dock = page.getByRole('region', { name: 'Recorder' });
  await dock.getByRole('button', { name: 'Record' }).click();
  await dock.getByRole('button', { name: 'Stop' }).click();
  const badge = dock.getByTitle(longError);
  await expect(badge).toHaveText(longError.slice(0, 40));
  const record = dock.getByRole('button', { name: 'Record' });
  const box = await record.boundingBox();
  expect(box).not.toBeNull();
  expect(box!.x + box!.width).toBeLessThanOrEqual(390);
  await dockShot(page, 'dock-error-long-narrow');
});

test('the enhanced echo removal switch is sent with the sources and kept after a reload', async ({ page }) => {
  await signUp(page, uniqueEmail('enhanced'), 'a fine password');
  const dock = page.getByRole('region', { name: 'Recorder' });
  for (const [width, name] of [[1280, 'wide'], [390, 'narrow']] as const) {
    await page.setViewportSize({ width, height: 844 });
    await dock.getByTitle('Audio devices').click();
    const toggle = dock.getByRole('switch', { name: 'Enhanced echo removal' });
    await expect(toggle).toBeVisible();
    if (!(await toggle.isChecked())) await toggle.check();
    await dockShot(page, `dock-devices-enhanced-${name}`);
    await dock.getByRole('button', { name: 'Close' }).click();
  }
  await page.reload();
  await dock.getByTitle('Audio devices').click();
  await expect(dock.getByRole('switch', { name: 'Enhanced echo removal' })).toBeChecked();
  await dock.getByRole('button', { name: 'Close' }).click();
  await dock.getByRole('button', { name: 'Record' }).click();
  await expect(dock.getByRole('status')).toHaveText('Recording…');
  expect(await page.evaluate(() => (window as unknown as { __testCaptures: unknown[] }).__testCaptures)).toEqual([
    { system: true, microphone: true, micDevice: null, enhancedEchoCancel: true },
  ]);
});

const storedList = (page: Page, key: string) =>
  page.evaluate((k) => JSON.parse(window.localStorage.getItem(k) ?? 'null') as unknown, key);

test('a recording already running when the page loads shows its true elapsed time, and Stop uploads it', async ({ page }) => {
  await provideRecording(page, { [MIX]: wavBase64(2) });
  const email = uniqueEmail('reload');
  await signUp(page, email, 'a fine password');
  // As after a reload during a recording, or a sign-in link that reloaded the page: the capture began 125 s ago.
  await page.evaluate(
    (since) =>
      window.localStorage.setItem(
        'test-capture',
        JSON.stringify({ path: '/tmp/lumra-e2e.wav', startedAt: since, sources: { system: true, microphone: true, micDevice: 'bluez_source.headset' } }),
      ),
    Date.now() - 125_000,
  );
  await page.reload();
  const dock = page.getByRole('region', { name: 'Recorder' });
  await expect(dock.getByRole('status')).toHaveText('Recording…');
  await expect(dock).toContainText(/02:0\d · Headset/);
  for (const [width, name] of [[1280, 'wide'], [390, 'narrow']] as const) {
    await page.setViewportSize({ width, height: 820 });
    await dockShot(page, `dock-recording-after-reload-${name}`);
  }
  // The header offers Stop with the time, not a second Record.
  await page.setViewportSize({ width: 1280, height: 820 });
  const banner = page.getByRole('banner');
  await expect(banner.getByRole('button', { name: 'Stop recording' })).toContainText(/02:0\d/);
  await expect(banner.getByRole('button', { name: 'Record', exact: true })).toHaveCount(0);
  await expect(page).toHaveTitle(/^● Recording 02:0\d — Lumra$/);
  expect(await page.evaluate(() => (window as unknown as { __testCaptures: unknown[] }).__testCaptures)).toEqual([]);

  await dock.getByRole('button', { name: 'Stop' }).click();
  await expect(page).toHaveURL(/meeting=mtg_/, { timeout: 20_000 });
  const [meeting] = await meetingsOf(email);
  expect(meeting!.files.audio!.wav!.durationSeconds).toBeCloseTo(2, 3);
  expect(await storedList(page, 'test-discarded')).toEqual([MIX]);
  await expect(dock.getByText(/not uploaded/)).toHaveCount(0);
});

test('signing out while recording asks first: cancel, keep recording, then stop and upload', async ({ page }) => {
  await provideRecording(page, { [MIX]: wavBase64(1) });
  const email = uniqueEmail('signout-recording');
  await signUp(page, email, 'a fine password');
  const dock = page.getByRole('region', { name: 'Recorder' });
  await dock.getByRole('button', { name: 'Record' }).click();
  await expect(dock.getByRole('status')).toHaveText('Recording…');

  await page.getByRole('button', { name: 'Sign out' }).click();
  const ask = page.getByRole('dialog', { name: 'Stop the recording first?' });
  await expect(ask.getByRole('button', { name: 'Stop and upload' })).toBeFocused();
  await dockShot(page, 'dock-signout-recording-wide');
  await ask.getByRole('button', { name: 'Cancel' }).click();
  await expect(ask).toBeHidden();
  await expect(dock.getByRole('status')).toHaveText('Recording…');
  await expect(page.getByRole('heading', { name: 'Overview', level: 1 })).toBeVisible();

  await page.getByRole('button', { name: 'Sign out' }).click();
  await ask.getByRole('button', { name: 'Keep recording' }).click();
  await expect(page.getByRole('heading', { name: 'Welcome back' })).toBeVisible();
  expect(await storedList(page, 'test-capture')).not.toBeNull();

  // Signed in again, the dock shows the recording that kept running.
  await page.getByLabel('Email', { exact: true }).fill(email);
  await page.getByLabel('Password', { exact: true }).fill('a fine password');
  await page.getByRole('button', { name: 'Sign in' }).click();
  await expect(dock.getByRole('status')).toHaveText('Recording…');

  await page.setViewportSize({ width: 390, height: 844 });
  await page.getByRole('button', { name: 'Open menu' }).click();
  await page.getByRole('button', { name: 'Sign out' }).click();
  await expect(ask).toBeVisible();
  await dockShot(page, 'dock-signout-recording-narrow');
  await ask.getByRole('button', { name: 'Stop and upload' }).click();
  await expect(page.getByRole('heading', { name: 'Welcome back' })).toBeVisible({ timeout: 20_000 });
  const meetings = await meetingsOf(email);
  expect(meetings).toHaveLength(1);
  expect(meetings[0]!.files.audio!.wav!.durationSeconds).toBeCloseTo(1, 3);
  expect(await storedList(page, 'test-capture')).toBeNull();
  expect(await storedList(page, 'test-discarded')).toEqual([MIX]);
});

test('recordings not uploaded: a failed upload stays listed, the retry reuses its meeting, Discard asks first', async ({ page }) => {
  const OLDER = '/tmp/lumra-1700000000000.wav';
  const NEWER = '/tmp/lumra-1700000900000.wav';
  await provideRecording(page, { [OLDER]: wavBase64(2), [NEWER]: wavBase64(1) });
  await page.addInitScript(
    ([older, newer]) => {
      if (window.localStorage.getItem('test-pending') !== null) return;
      window.localStorage.setItem(
        'test-pending',
        JSON.stringify([
          { path: newer, startedAt: 1_700_000_900_000, bytes: 96_044, recovered: false },
          { path: older, startedAt: 1_700_000_000_000, bytes: 192_044, recovered: true },
        ]),
      );
    },
    [OLDER, NEWER] as const,
  );
  const email = uniqueEmail('pending');
  await signUp(page, email, 'a fine password');
  const dock = page.getByRole('region', { name: 'Recorder' });
  const list = dock.getByRole('group', { name: '2 recordings not uploaded' });
  await expect(list.getByRole('listitem')).toHaveCount(2);
  await expect(list.getByRole('listitem').nth(1)).toContainText('Recovered');
  for (const [width, name] of [[1280, 'wide'], [390, 'narrow']] as const) {
    await page.setViewportSize({ width, height: 820 });
    await dockShot(page, `dock-pending-${name}`);
  }
  await page.setViewportSize({ width: 1280, height: 820 });

  const busy = 'The service is busy; try again later.';
  await page.route('**/api/meetings/*/process', (route) => route.fulfill({ status: 500, json: { error: busy } }), { times: 1 });
  await list.getByRole('listitem').nth(1).getByRole('button', { name: 'Upload' }).click();
  await expect(dock.getByTitle(busy)).toBeVisible();
  await expect(list.getByRole('listitem')).toHaveCount(2);
  await dockShot(page, 'dock-pending-failed-wide');
  const [created] = await meetingsOf(email);
  expect(await storedList(page, 'lumra_pending_meetings')).toEqual({ [OLDER]: created!.id });

  await list.getByRole('listitem').nth(1).getByRole('button', { name: 'Upload' }).click();
  await expect(page).toHaveURL(new RegExp(`meeting=${created!.id}$`), { timeout: 20_000 });
  const meetings = await meetingsOf(email);
  expect(meetings).toHaveLength(1);
  expect(meetings[0]!.files.audio!.wav!.durationSeconds).toBeCloseTo(2, 3);
  expect(await storedList(page, 'lumra_pending_meetings')).toBeNull();
  const single = dock.getByRole('group', { name: '1 recording not uploaded' });
  await expect(single.getByRole('listitem')).toHaveCount(1);

  await single.getByRole('button', { name: 'Discard' }).click();
  const confirm = page.getByRole('dialog', { name: 'Discard this recording?' });
  await expect(confirm).toBeVisible();
  await dockShot(page, 'dock-pending-discard-wide');
  await confirm.getByRole('button', { name: 'Cancel' }).click();
  await expect(single.getByRole('listitem')).toHaveCount(1);
  await single.getByRole('button', { name: 'Discard' }).click();
  await confirm.getByRole('button', { name: 'Discard' }).click();
  await expect(dock.getByText(/not uploaded/)).toHaveCount(0);
  expect(await storedList(page, 'test-discarded')).toEqual([OLDER, NEWER]);
});
