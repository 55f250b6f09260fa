import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { expect, test, type Page } from '@playwright/test';
import { ARTIFACTS, SERVICE_URL, signUp, uniqueEmail, useStandIn } from './support';

const SUMMARY_HTML = '<p><strong>Decided:</strong> ship on Friday<br>then review</p><ul><li>Budget</li></ul>';

async function hook(path: string, body: unknown): Promise<Record<string, unknown>> {
  const response = await fetch(`${SERVICE_URL}${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  expect(response.ok).toBe(true);
  return (await response.json()) as Record<string, unknown>;
}

/** A fresh account with one ready meeting: a two-minute recording, three transcript lines and a key moment. */
async function plantMeeting(page: Page): Promise<string> {
  const email = uniqueEmail('tools');
  await signUp(page, email, 'correct horse battery');
  const planted = await hook('/__test/meetings', {
    email,
    title: 'Roadmap review',
    platform: 'zoom',
    durationSeconds: 120,
    summary: {
      title: 'Roadmap review',
      summaryHtml: SUMMARY_HTML,
      actionItems: [{ task: '=HYPERLINK("x")', owner: 'Ann', completed: false }],
      followupDrafts: { email: 'Subject: Roadmap\n\n- **Ship** Friday' },
      sentiment: 'positive',
    },
    transcript: {
      segments: [
        { speaker: 'Ann', text: 'Welcome everyone.', startMs: 0, endMs: 20000 },
        { speaker: 'Bo', text: 'The budget is set.', startMs: 30000, endMs: 60000 },
        { speaker: 'Ann', text: 'Then we ship <Friday>.', startMs: 90000, endMs: 110000 },
      ],
    },
    insights: {
      topics: [{ label: 'Budget', mentions: 2 }],
      keyMoments: [{ label: 'Budget agreed', quote: 'The budget is set.', speaker: 'Bo', startMs: 30000, endMs: 32000 }],
      conversation: { totalSpeakers: 2 },
    },
    audio: { seconds: 120, bursts: [[0, 20], [30, 60], [90, 110]] },
  });
  return (planted.meeting as { id: string }).id;
}

/** The screen as it is, wide and narrow. */
async function shots(page: Page, name: string): Promise<void> {
  await page.screenshot({ path: `${ARTIFACTS}/${name}-wide.png`, fullPage: true, animations: 'disabled' });
  await page.setViewportSize({ width: 390, height: 844 });
  await page.screenshot({ path: `${ARTIFACTS}/${name}-narrow.png`, fullPage: true, animations: 'disabled' });
  await page.setViewportSize({ width: 1280, height: 820 });
}

test.beforeEach(async ({ page }) => {
  await useStandIn(page);
});

test('the player fetches the recording with the token, seeks from the address, lines and key moments', async ({ page }) => {
  const id = await plantMeeting(page);
  const media: string[] = [];
  const audioAuth: Array<string | undefined> = [];
  page.on('request', (request) => {
    if (request.resourceType() === 'media' && request.url().startsWith(SERVICE_URL)) media.push(request.url());
    if (request.url().endsWith(`/api/meetings/${id}/audio`)) audioAuth.push(request.headers().authorization);
  });
  await page.goto(`/dashboard?tab=vault&meeting=${id}&t=65000`);
  const player = page.locator('.player');
  await expect(player.locator('.player__time').first()).toHaveText('1:05');
  await expect(player.locator('.player__time').last()).toHaveText('2:00');
  expect(audioAuth).toHaveLength(1);
  expect(audioAuth[0]).toMatch(/^Bearer \S+/);
  await expect(page.getByRole('link', { name: 'Download recording' })).toHaveAttribute('download', 'Roadmap-review.wav');

  await page.getByRole('button', { name: 'Show full transcript' }).click();
  await page.getByText('Then we ship <Friday>.').click();
  await expect(player.locator('.player__time').first()).toHaveText('1:30');
  await expect(page.locator('.transcript__line[data-playing]')).toContainText('Then we ship');

  await page.getByRole('button', { name: 'Play', exact: true }).click();
  await expect(page.getByRole('button', { name: 'Pause recording' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Play recording' })).toBeVisible({ timeout: 15_000 });
  const stoppedAt = await page.locator('audio').evaluate((a: HTMLAudioElement) => a.currentTime);
  expect(stoppedAt).toBeGreaterThanOrEqual(32);
  expect(stoppedAt).toBeLessThan(34);
  await expect(page.locator('.transcript__line[data-playing]')).toContainText('The budget is set.');
  expect(media).toEqual([]);
  await shots(page, 'meeting-detail-player');
});

test('summary edits: an untouched save keeps the formatting across a reload, leaving asks, a refused save keeps the edits', async ({ page }) => {
  const id = await plantMeeting(page);
  await page.goto(`/dashboard?tab=vault&meeting=${id}`);
  await page.getByRole('button', { name: 'Edit', exact: true }).click();
  await page.getByRole('button', { name: 'Save changes' }).click();
  await expect(page.getByRole('button', { name: 'Edit', exact: true })).toBeVisible();
  await page.reload();
  await expect(page.locator('.summary-html strong')).toHaveText('Decided:');
  await expect(page.locator('.summary-html br')).toHaveCount(1);

  await page.getByRole('button', { name: 'Edit', exact: true }).click();
  await page.getByRole('textbox', { name: 'Title' }).fill('Roadmap review v2');
  const questions: string[] = [];
  page.once('dialog', (dialog) => {
    questions.push(dialog.message());
    void dialog.dismiss();
  });
  await page.getByRole('button', { name: 'Back to vault' }).click();
  expect(questions).toHaveLength(1);
  await expect(page.getByRole('textbox', { name: 'Title' })).toHaveValue('Roadmap review v2');

  await hook('/__test/fail-next', { path: `/api/meetings/${id}`, status: 500, error: 'The disk is full.' });
  await page.getByRole('button', { name: 'Save changes' }).click();
  await expect(page.getByRole('alert')).toHaveText('The disk is full.');
  await expect(page.getByRole('textbox', { name: 'Title' })).toHaveValue('Roadmap review v2');
  await shots(page, 'meeting-editor');
});

test('summary round trip: bold, italics, lists and links typed in the editor are there after a save and a reload', async ({ page }) => {
  const id = await plantMeeting(page);
  await page.goto(`/dashboard?tab=vault&meeting=${id}`);
  await page.getByRole('button', { name: 'Edit', exact: true }).click();
  const paragraph = page.getByRole('textbox', { name: 'Paragraph' });
  await paragraph.click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' and ');
  await page.keyboard.press('Control+i');
  await page.keyboard.type('celebrate');
  await page.keyboard.press('Control+i');
  // A word linked through the formatting bar: select it, then Link.
  await page.keyboard.type(' with the plan');
  for (let i = 0; i < 'plan'.length; i += 1) await page.keyboard.press('Shift+ArrowLeft');
  page.once('dialog', (dialog) => void dialog.accept('https://docs.example.com/plan'));
  await page.getByRole('toolbar', { name: 'Text formatting' }).getByRole('button', { name: 'Link' }).click();
  // The list gets a second item in bold.
  const list = page.getByRole('group', { name: 'Bulleted list 2' });
  await list.getByRole('button', { name: '+ Add item' }).click();
  await list.getByRole('textbox', { name: 'List item' }).last().click();
  await page.keyboard.press('Control+b');
  await page.keyboard.type('Hiring');
  await page.getByRole('button', { name: 'Save changes' }).click();
  await expect(page.getByRole('button', { name: 'Edit', exact: true })).toBeVisible();

  await page.reload();
  const summary = page.locator('.summary-html');
  await expect(summary.locator('strong')).toHaveText('Decided:');
  await expect(summary.locator('em, i')).toHaveText('celebrate');
  await expect(summary.getByRole('link', { name: 'plan' })).toHaveAttribute('href', 'https://docs.example.com/plan');
  await expect(summary.locator('li')).toHaveText(['Budget', 'Hiring']);
  await expect(summary.locator('li b, li strong')).toHaveText('Hiring');
  await expect(summary.locator('br')).toHaveCount(1);
});

test('exports: the printed document holds every section; CSV files are named and guarded', async ({ page }) => {
  const id = await plantMeeting(page);
  await page.goto(`/dashboard?tab=vault&meeting=${id}`);
  await page.getByRole('button', { name: 'Export' }).click();

  // Printing is replaced by keeping the frame's document; it is then rendered to PDF pages.
  await page.evaluate(() => {
    const w = window as unknown as { __printed?: string };
    new MutationObserver((changes) => {
      for (const change of changes)
        for (const node of Array.from(change.addedNodes)) {
          if (!(node instanceof HTMLIFrameElement) || !node.contentWindow) continue;
          const frame = node.contentWindow;
          frame.print = () => {
            w.__printed = frame.document.documentElement.outerHTML;
          };
        }
    }).observe(document.body, { childList: true });
  });
  await page.getByRole('button', { name: 'Save as PDF' }).click();
  await expect.poll(() => page.evaluate(() => (window as unknown as { __printed?: string }).__printed ?? '')).toContain('Generated by Lumra');
  const html = await page.evaluate(() => (window as unknown as { __printed: string }).__printed);
  const printPage = await page.context().newPage();
  await printPage.setContent(html);
  const pdf = `${ARTIFACTS}/meeting-print.pdf`;
  await printPage.pdf({ path: pdf, format: 'A4', printBackground: true });
  execFileSync('pdftoppm', ['-png', '-r', '60', pdf, `${ARTIFACTS}/meeting-print`]);
  const text = await printPage.locator('body').innerText();
  for (const heading of ['Roadmap review', 'Meeting Notes', 'Summary', 'Action Items', 'Key Moments', 'Transcript', 'Then we ship <Friday>.', '👥 2 speakers'])
    expect(text).toContain(heading);
  await printPage.close();

  const download = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Action items CSV' }).click();
  const file = await download;
  expect(file.suggestedFilename()).toBe('roadmap-review-action-items.csv');
  const csv = readFileSync(await file.path(), 'utf8');
  expect(csv).toBe('\uFEFF"Task","Owner","Status"\r\n"\'=HYPERLINK(""x"")","Ann","Open"');
});

test('a share link opens the read-only page and answers 404 after revoke', async ({ page }) => {
  const id = await plantMeeting(page);
  await page.goto(`/dashboard?tab=vault&meeting=${id}`);
  await page.getByRole('button', { name: 'Share' }).click();
  await page.getByRole('button', { name: 'Create share link' }).click();
  const link = await page.getByRole('textbox', { name: 'Share link' }).inputValue();
  await page.screenshot({ path: `${ARTIFACTS}/meeting-share.png`, animations: 'disabled' });
  const shared = await page.context().newPage();
  const first = await shared.goto(link);
  expect(first?.status()).toBe(200);
  await expect(shared.getByText('Roadmap review').first()).toBeVisible();
  await expect(shared.getByText('Then we ship <Friday>.')).toBeVisible();
  await page.getByRole('button', { name: 'Revoke link' }).click();
  await expect(page.getByRole('button', { name: 'Create share link' })).toBeVisible();
  const after = await shared.goto(link);
  expect(after?.status()).toBe(404);
});
