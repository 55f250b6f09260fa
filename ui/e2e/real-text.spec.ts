import { expect, test, type Page } from '@playwright/test';
import { ARABIC_OWNER, ARABIC_TITLE, EMOJI_NAME, EMOJI_OWNER, HEBREW_TITLE, URL_TITLE, plantWorkspace } from './fixtures';
import { signUpByApi, uniqueEmail, useStandIn, useToken } from './support';

// Long addresses, right-to-left titles and emoji names: nothing pushes the layout sideways, each
// text runs in its own direction, initials keep whole emoji, and a cut title can be read in full.

let token = '';
let richId = '';

test.beforeAll(async () => {
  const email = uniqueEmail('text');
  token = await signUpByApi(email);
  richId = await plantWorkspace(email);
});

test.beforeEach(async ({ page }) => {
  await useStandIn(page);
  await useToken(page, token);
});

/** Elements of the content column that stick out of it (or make it scroll sideways), as short descriptions. */
async function overflowing(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const main = document.querySelector('main.content') as HTMLElement;
    const bounds = main.getBoundingClientRect();
    const found: string[] = [];
    if (main.scrollWidth > main.clientWidth + 1) found.push(`the content column scrolls sideways (${main.scrollWidth} in ${main.clientWidth})`);
    const clipped = (el: Element) => {
      for (let p = el.parentElement; p && p !== main; p = p.parentElement) if (getComputedStyle(p).overflowX !== 'visible') return true;
      return false;
    };
    for (const el of main.querySelectorAll('*')) {
      const box = el.getBoundingClientRect();
      if (box.width === 0 || clipped(el)) continue;
      if (box.right > bounds.right + 1 || box.left < bounds.left - 1) {
        found.push(`${el.tagName.toLowerCase()}.${el.className}: ${Math.round(box.left)}–${Math.round(box.right)} outside ${Math.round(bounds.left)}–${Math.round(bounds.right)}`);
      }
    }
    return found.slice(0, 8);
  });
}

/** The computed direction of the element that shows `text` (the nearest one carrying dir). */
async function directionOf(page: Page, text: string): Promise<string> {
  const holder = page.getByText(text).first();
  await expect(holder).toBeVisible();
  return holder.evaluate((el) => getComputedStyle(el.closest('[dir]') ?? el).direction);
}

const SCREENS: Array<{ name: string; open: (page: Page) => Promise<void>; rtl: string[] }> = [
  {
    name: 'overview',
    open: async (page) => {
      await page.goto('/dashboard?tab=overview');
      await expect(page.getByRole('heading', { name: 'Recent meetings' })).toBeVisible();
    },
    rtl: [ARABIC_TITLE],
  },
  {
    name: 'vault',
    open: async (page) => {
      await page.goto('/dashboard?tab=vault');
      await expect(page.getByRole('listitem').first()).toBeVisible();
    },
    rtl: [ARABIC_TITLE, HEBREW_TITLE],
  },
  {
    name: 'meeting',
    open: async (page) => {
      await page.goto(`/dashboard?tab=vault&meeting=${richId}`);
      await page.getByRole('button', { name: 'Show full transcript' }).click();
      await expect(page.getByText('I will send the quote today.')).toBeVisible();
    },
    rtl: ['نحتاج إلى مراجعة الأمان قبل التوقيع.'],
  },
  {
    name: 'actions',
    open: async (page) => {
      await page.goto('/dashboard?tab=actions');
      await expect(page.getByText('Send the revised quote')).toBeVisible();
    },
    rtl: ['إرسال العرض'],
  },
];

for (const [width, viewport] of [
  ['wide', { width: 1280, height: 820 }],
  ['narrow', { width: 390, height: 844 }],
] as const) {
  test(`long, right-to-left and emoji text stays inside every screen, ${width}`, async ({ page }) => {
    await page.setViewportSize(viewport);
    for (const screen of SCREENS) {
      await screen.open(page);
      expect(await overflowing(page), screen.name).toEqual([]);
      for (const text of screen.rtl) expect(await directionOf(page, text), `${screen.name}: ${text}`).toBe('rtl');
    }
  });
}

test('initials keep whole emoji; a cut title reads in full on hover and on keyboard focus', async ({ page }) => {
  await page.goto(`/dashboard?tab=vault&meeting=${richId}`);
  const speakers = page.getByRole('region', { name: 'Speaker breakdown' });
  await expect(speakers.getByText(EMOJI_NAME)).toBeVisible();
  await expect(speakers.locator('.speakers__initials').first()).toHaveText('👩🏽‍💻P');
  await expect(speakers.getByText(ARABIC_OWNER, { exact: true })).toBeVisible();

  await page.goto('/dashboard?tab=actions');
  await expect(page.getByRole('region', { name: EMOJI_OWNER }).locator('.owner-group__initial')).toHaveText('🧑‍🚀');

  await page.goto('/dashboard?tab=vault');
  const card = page.getByRole('button', { name: URL_TITLE });
  const title = card.locator('.cut');
  await expect(title).toHaveAttribute('title', URL_TITLE);
  const cutHeight = (await title.boundingBox())!.height;
  // The keyboard reaches the card; focused, its title opens up to every line.
  await page.getByRole('searchbox', { name: 'Search meetings' }).focus();
  for (let i = 0; i < 12 && !(await card.evaluate((el) => el === document.activeElement)); i += 1) await page.keyboard.press('Tab');
  await expect(card).toBeFocused();
  expect((await title.boundingBox())!.height).toBeGreaterThan(cutHeight * 2);
  expect(await title.evaluate((el) => el.scrollHeight <= el.clientHeight + 1)).toBe(true);
});
