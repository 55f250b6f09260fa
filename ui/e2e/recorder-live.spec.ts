import { expect, test, type Page } from '@playwright/test';
import { ARTIFACTS, SERVICE_URL, signUp, uniqueEmail, useFakeShell, useStandIn, wavBase64 } from './support';

// The recorder while it records, in a stand-in for the desktop shell that raises the backend's live events:
// levels, warnings, pauses; the keyboard; the desktop app's settings; sessions without a keyring or a service.

const MIX = '/tmp/lumra-e2e.wav';

async function provideRecording(page: Page, seconds: number): Promise<void> {
  await page.addInitScript((files) => ((window as unknown as Record<string, unknown>).__testFiles = files), { [MIX]: wavBase64(seconds) });
}

const emit = (page: Page, event: string, payload: unknown) =>
  page.evaluate(([e, p]) => (window as unknown as { __testEmit: (e: string, p: unknown) => void }).__testEmit(e, p), [event, payload] as const);

/** Both meters at the given dBFS (they fall silent a second after the last reading). */
async function levels(page: Page, mic: number, system: number): Promise<void> {
  await emit(page, 'capture://level', { source: 'mic', peak: mic, rms: mic - 12 });
  await emit(page, 'capture://level', { source: 'system', peak: system, rms: system - 12 });
}

const shot = (page: Page, name: string) => page.screenshot({ path: `${ARTIFACTS}/${name}.png`, animations: 'disabled' });

/** Screenshots in both colour schemes; the meters are fed again before each, so they show. */
async function shots(page: Page, name: string, feed?: () => Promise<void>): Promise<void> {
  for (const scheme of ['light', 'dark'] as const) {
    await page.emulateMedia({ colorScheme: scheme });
    await feed?.();
    await shot(page, `${name}-${scheme}`);
  }
  await page.emulateMedia({ colorScheme: 'light' });
}

test.describe('in the desktop app', () => {
  test.beforeEach(async ({ page }) => {
    await useStandIn(page);
    await useFakeShell(page);
  });

  test('meters, warnings and pause show in the dock, the header and the title; the keyboard records, pauses and stops', async ({ page }) => {
    await provideRecording(page, 2);
    await page.setViewportSize({ width: 1440, height: 900 });
    await signUp(page, uniqueEmail('live'), 'a fine password');
    await page.evaluate(() => ((window as unknown as Record<string, unknown>).__testMicName = 'Built-in Audio Analog Stereo'));
    const dock = page.getByRole('region', { name: 'Recorder' });
    const banner = page.getByRole('banner');

    await page.keyboard.press('Control+r');
    await expect(dock.getByRole('status')).toHaveText('Recording…');
    await expect(page).toHaveTitle(/^● Recording 00:0\d — Lumra$/);
    await expect(banner.getByRole('button', { name: 'Stop recording' })).toBeVisible();
    // The backend's status (polled every 5 s) names the microphone that really records.
    await expect(dock).toContainText('· Built-in Audio Analog Stereo', { timeout: 8000 });

    await levels(page, -14, -22);
    await expect(dock.getByRole('meter', { name: 'Microphone level' })).toHaveAttribute('aria-valuetext', '-14 dB');
    await shots(page, 'dock-meters-wide', () => levels(page, -14, -22));

    await emit(page, 'capture://warning', { code: 'silent', source: 'system', message: '', device: null });
    await emit(page, 'capture://warning', { code: 'silent', source: 'mic', message: '', device: null });
    await emit(page, 'capture://warning', { code: 'fallback', source: 'mic', message: '', device: { id: 'alsa_input.usb', name: 'USB Headset' } });
    const warnings = dock.getByRole('list', { name: 'Recording warnings' });
    await expect(warnings.getByRole('listitem')).toHaveText([
      'No sound from the computer for 30 s — is the call playing through another output?',
      'The microphone is silent — is it muted?',
      'Recording from USB Headset: the chosen microphone was disconnected',
    ]);
    await expect(dock).toContainText('· USB Headset');
    await shots(page, 'dock-warnings-wide', () => levels(page, -100, -100));
    await page.setViewportSize({ width: 390, height: 844 });
    await shots(page, 'dock-warnings-narrow', () => levels(page, -100, -100));

    // Pause from the header; the dock and the title follow, and the clock stands still.
    await banner.getByRole('button', { name: 'Pause recording' }).click();
    await expect(dock.getByRole('status')).toHaveText('Paused');
    await expect(page).toHaveTitle(/^❚❚ Paused 00:\d\d — Lumra$/);
    const frozen = await dock.locator('.dock__timer').textContent();
    await page.waitForTimeout(1500);
    await expect(dock.locator('.dock__timer')).toHaveText(frozen!);
    await shots(page, 'dock-paused-narrow');
    await page.setViewportSize({ width: 1440, height: 900 });
    await shots(page, 'dock-paused-wide');

    // Paused survives a reload: the backend holds it.
    await page.reload();
    await expect(dock.getByRole('status')).toHaveText('Paused');
    await expect(dock.locator('.dock__timer')).toHaveText(frozen!);

    await page.keyboard.press('Control+Shift+P');
    await expect(dock.getByRole('status')).toHaveText('Recording…');
    await page.keyboard.press('Control+r');
    await expect(page).toHaveURL(/meeting=mtg_/, { timeout: 20_000 });
    await expect(page).toHaveTitle('Lumra');
    await expect(banner.getByRole('button', { name: 'Record', exact: true })).toBeVisible();
  });

  test('the shortcuts dialog, search and settings from the keyboard', async ({ page }) => {
    await signUp(page, uniqueEmail('keys'), 'a fine password');
    await page.keyboard.press('?');
    const dialog = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
    await expect(dialog).toBeVisible();
    for (const keys of ['Ctrl+R', 'Ctrl+Shift+P', 'Ctrl+K', 'Ctrl+,', 'F1', '?', 'Ctrl+Q']) await expect(dialog.getByText(keys, { exact: true })).toBeVisible();
    await shot(page, 'shortcuts-wide');
    await page.keyboard.press('Escape');
    await expect(dialog).toBeHidden();

    await page.keyboard.press('Control+k');
    await expect(page.getByRole('heading', { name: 'Meeting Vault', level: 1 })).toBeVisible();
    const search = page.getByRole('searchbox', { name: 'Search meetings' });
    await expect(search).toBeFocused();
    // Typing "?" in the search is text, not the shortcuts dialog.
    await page.keyboard.type('budget?');
    await expect(search).toHaveValue('budget?');
    await expect(dialog).toBeHidden();

    await page.keyboard.press('Control+,');
    await expect(page.getByRole('heading', { name: 'Settings', level: 1 })).toBeVisible();
    await page.keyboard.press('F1');
    await expect(dialog).toBeVisible();
    await page.getByRole('button', { name: 'Close' }).click();
    await expect(dialog).toBeHidden();
  });

  test('the desktop app’s settings are kept by the backend', async ({ page }) => {
    await signUp(page, uniqueEmail('desktop-settings'), 'a fine password');
    await page.keyboard.press('Control+,');
    const section = page.getByRole('region', { name: 'Desktop app' });
    await expect(section.getByRole('radio', { name: /^Ask/ })).toBeChecked();
    await section.getByRole('radio', { name: /^Record automatically/ }).check();
    await section.getByRole('textbox', { name: 'Never ask for these apps' }).fill('zoom');
    await section.getByRole('button', { name: 'Add app' }).click();
    await section.getByRole('switch', { name: /Start Lumra when I log in/ }).check();
    await expect(section.getByRole('listitem')).toHaveText(['zoom']);
    expect(await page.evaluate(() => JSON.parse(window.localStorage.getItem('test-app-settings') ?? '{}'))).toMatchObject({
      callPrompt: 'auto',
      neverAskApps: ['zoom'],
      startAtLogin: true,
    });
    for (const [width, name] of [[1280, 'wide'], [390, 'narrow']] as const) {
      await page.setViewportSize({ width, height: 900 });
      await section.scrollIntoViewIfNeeded();
      await shots(page, `settings-desktop-${name}`);
    }
  });

  test('without a keyring the sign-in goes through and says it will not be remembered', async ({ page }) => {
    await page.addInitScript(() => ((window as unknown as Record<string, unknown>).__testNoKeyring = true));
    await signUp(page, uniqueEmail('nokeyring'), 'a fine password');
    const notice = page.getByText('No keyring is running, so Lumra cannot remember your sign-in; you will be asked again next time.');
    await expect(notice).toBeVisible();
    await shot(page, 'session-no-keyring-wide');
    await page.getByRole('button', { name: 'Dismiss' }).click();
    await expect(notice).toBeHidden();
    // The backend holds the session for this run of the app: a reload stays signed in.
    await page.reload();
    await expect(page.getByRole('heading', { name: 'Overview', level: 1 })).toBeVisible();
  });

  test('with the service unreachable at start the user stays signed in, records, and the recording goes up once it is back', async ({ page }) => {
    test.setTimeout(90_000);
    await provideRecording(page, 1);
    const email = uniqueEmail('offline');
    await signUp(page, email, 'a fine password');
    await page.route(`${SERVICE_URL}/**`, (route) => route.abort('connectionrefused'));
    await page.reload();
    await expect(page.getByRole('heading', { name: 'Overview', level: 1 })).toBeVisible();
    const offline = page.getByText('Offline — recordings are kept and uploaded when the service is back');
    await expect(offline).toBeVisible();
    await expect(page.getByText(email)).toBeVisible();

    // From any screen: here Ask.
    await page.getByRole('button', { name: 'Ask Lumra' }).click();
    const dock = page.getByRole('region', { name: 'Recorder' });
    await page.getByRole('banner').getByRole('button', { name: 'Record' }).click();
    await expect(dock.getByRole('status')).toHaveText('Recording…');
    await shot(page, 'session-offline-recording-wide');
    await dock.getByRole('button', { name: 'Stop' }).click();
    await expect(dock.getByRole('group', { name: '1 recording not uploaded' })).toBeVisible();
    await expect(dock.getByTitle('The service cannot be reached: the recording is kept here and goes up when it is back.')).toBeVisible();

    await page.unroute(`${SERVICE_URL}/**`);
    await expect(offline).toBeHidden({ timeout: 20_000 });
    await expect(dock.getByText(/not uploaded/)).toHaveCount(0, { timeout: 20_000 });
    const meetings = (await (await fetch(`${SERVICE_URL}/__test/meetings?email=${encodeURIComponent(email)}`)).json()) as { meetings: unknown[] };
    expect(meetings.meetings).toHaveLength(1);
  });
});

test('in a browser the desktop app’s settings are shown disabled, with the reason', async ({ page }) => {
  await useStandIn(page);
  await signUp(page, uniqueEmail('browser-settings'), 'a fine password');
  await page.keyboard.press('Control+,');
  const section = page.getByRole('region', { name: 'Desktop app' });
  await expect(section).toContainText('These settings belong to the Lumra desktop app');
  await expect(section.getByRole('radio', { name: /^Ask/ })).toBeDisabled();
  await expect(section.getByRole('switch', { name: /Start Lumra when I log in/ })).toBeDisabled();
});
