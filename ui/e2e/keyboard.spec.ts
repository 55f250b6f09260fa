import { expect, test, type Locator, type Page } from '@playwright/test';
import { RICH_MEETING, plantWorkspace } from './fixtures';
import { signUpByApi, uniqueEmail, useFakeShell, useStandIn, useToken } from './support';

// The main tasks with the keyboard alone: Tab to a control (every stop on the way must show where
// the focus is), Enter or Space to use it.

let token = '';

test.beforeAll(async () => {
  const email = uniqueEmail('keys');
  token = await signUpByApi(email);
  await plantWorkspace(email);
});

test.beforeEach(async ({ page }) => {
  await useStandIn(page);
  await useToken(page, token);
});

/** Why the focused element does not show that it has focus, or null when it does. */
function focusShown(page: Page): Promise<string | null> {
  return page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    if (!el || el === document.body) return 'nothing has focus';
    // A control drawn by its label (a radio as a segmented button) shows focus on what draws it.
    const drawn = getComputedStyle(el).opacity === '0' && el.nextElementSibling instanceof HTMLElement ? el.nextElementSibling : el;
    const style = getComputedStyle(drawn);
    const ring = (style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0) || style.boxShadow !== 'none';
    const box = drawn.getBoundingClientRect();
    const inView = box.bottom > 0 && box.top < window.innerHeight && box.right > 0 && box.left < window.innerWidth;
    const name = `${el.tagName.toLowerCase()} "${(el.getAttribute('aria-label') ?? el.textContent ?? '').trim().slice(0, 40)}"`;
    if (!ring) return `${name} shows no focus ring`;
    if (!inView || box.width === 0) return `${name} is not in view`;
    return null;
  });
}

/** Presses Tab until `target` has focus, checking every stop on the way. */
async function tabTo(page: Page, target: Locator, max = 60): Promise<void> {
  const unseen: string[] = [];
  for (let i = 0; i < max; i += 1) {
    await page.keyboard.press('Tab');
    const problem = await focusShown(page);
    // In a browser, Tab past the page's last control goes to the browser's own bar, then comes back.
    if (problem && problem !== 'nothing has focus') unseen.push(problem);
    if (await target.evaluate((el) => el === document.activeElement)) {
      expect(unseen).toEqual([]);
      return;
    }
  }
  throw new Error(`Tab never reached ${target}`);
}

test('record: Tab to Record and press Enter starts a recording; Tab to Stop ends it', async ({ page }) => {
  await useFakeShell(page);
  await page.goto('/dashboard?tab=overview');
  await expect(page.getByRole('heading', { name: /^Welcome back/ })).toBeVisible();
  await tabTo(page, page.getByRole('banner').getByRole('button', { name: 'Record' }));
  await page.keyboard.press('Enter');
  const dock = page.getByRole('region', { name: 'Recorder' });
  await expect(dock.getByRole('status')).toHaveText('Recording…');
  expect(await page.evaluate(() => (window as unknown as { __testCaptures: unknown[] }).__testCaptures)).toHaveLength(1);
  await tabTo(page, dock.getByRole('button', { name: 'Stop' }));
  await page.keyboard.press('Space');
  await expect(dock.getByRole('status')).not.toHaveText('Recording…');
});

test('open a meeting and search: from the search field to a found card, Enter opens it, Alt+Left goes back', async ({ page }) => {
  await page.goto('/dashboard?tab=vault');
  await expect(page.getByRole('listitem').first()).toBeVisible();
  await tabTo(page, page.getByRole('searchbox', { name: 'Search meetings' }));
  const searched = page.waitForResponse((r) => r.url().includes('q=Northwind'));
  await page.keyboard.type('Northwind');
  await searched;
  const card = page.getByRole('button', { name: RICH_MEETING.title });
  await tabTo(page, card);
  await page.keyboard.press('Enter');
  await expect(page.getByRole('heading', { name: RICH_MEETING.title, level: 2 })).toBeVisible();
  await page.keyboard.press('Alt+ArrowLeft');
  await expect(page.getByRole('searchbox', { name: 'Search meetings' })).toBeVisible();
  await expect(page).toHaveURL(/\?tab=vault$/);
});

test('export and share: the panels open from the toolbar, their buttons work from the keyboard', async ({ page }) => {
  await page.goto('/dashboard?tab=vault');
  await tabTo(page, page.getByRole('button', { name: RICH_MEETING.title }));
  await page.keyboard.press('Enter');
  const tools = page.getByRole('toolbar', { name: 'Meeting tools' });
  await expect(tools).toBeVisible();

  await tabTo(page, tools.getByRole('button', { name: 'Export' }));
  await page.keyboard.press('Enter');
  const download = page.waitForEvent('download');
  await tabTo(page, page.getByRole('button', { name: 'Action items CSV' }));
  await page.keyboard.press('Enter');
  expect((await download).suggestedFilename()).toBe('roadmap-review-with-northwind-action-items.csv');

  await tabTo(page, tools.getByRole('button', { name: 'Share', exact: true }));
  await page.keyboard.press('Enter');
  await tabTo(page, page.getByRole('button', { name: 'Create share link' }));
  await page.keyboard.press('Enter');
  await expect(page.getByRole('textbox', { name: 'Share link' })).toHaveValue(/\/share\//);
  const share = page.getByRole('region', { name: 'Share', exact: true });
  await tabTo(page, share.getByRole('button', { name: 'Copy link' }));
  await page.keyboard.press('Enter');
  await expect(share.getByRole('button', { name: 'Copied!' })).toBeVisible();
});

test('dialogs keep the keyboard inside, close on Escape and give focus back', async ({ page }) => {
  await page.goto('/dashboard?tab=overview');
  const signOut = page.getByRole('button', { name: 'Sign out' });
  await tabTo(page, signOut);
  await page.keyboard.press('Enter');
  const dialog = page.getByRole('dialog', { name: 'Sign out?' });
  await expect(dialog.getByRole('button', { name: 'Sign out' })).toBeFocused();
  for (let i = 0; i < 5; i += 1) {
    await page.keyboard.press('Tab');
    expect(await dialog.evaluate((el) => el.contains(document.activeElement))).toBe(true);
  }
  await page.keyboard.press('Escape');
  await expect(dialog).toBeHidden();
  await expect(signOut).toBeFocused();
});
