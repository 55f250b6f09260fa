import { expect, test, type Page } from '@playwright/test';
import { ARTIFACTS, SERVICE_URL, signUp, uniqueEmail, useFakeShell, useStandIn, wavBase64 } from './support';

// The recorder dock inside a stand-in for the desktop shell: the capture commands are simulated,
// everything after Stop is real (meeting creation, the blob client upload with CORS, processing).

const MIX = '/tmp/lumra-e2e.wav';

async function provideRecording(page: Page, files: Record<string, string>, readDelayMs = 0): Promise<void> {
  await page.addInitScript(
    ([recorded, delay]) => {
      const w = window as unknown as Record<string, unknown>;
      w.__testFiles = recorded;
      w.__testReadDelayMs = delay;
    },
    [files, readDelayMs] as const,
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
  // The backend's error is a plain string; the dock shows it rather than a generic line.
  const missing = `read ${MIX}: No such file or directory`;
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
