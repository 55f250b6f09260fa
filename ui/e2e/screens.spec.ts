import { expect, test, type Page } from '@playwright/test';
import { createRequire } from 'node:module';
import { plantWorkspace } from './fixtures';
import { ARTIFACTS, SERVICE_URL, signUpByApi, uniqueEmail, useStandIn, useToken } from './support';

// Every screen in both themes, wide and narrow: an accessibility scan (axe-core, WCAG 2.1 A and AA
// plus its best practices) that fails on any violation, and a screenshot of each for a person to look
// at (artifacts/ui/screens/<screen>-<theme>-<width>.png).

const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'];
const WIDTHS = { wide: { width: 1280, height: 820 }, narrow: { width: 390, height: 844 } } as const;

interface Violation {
  screen: string;
  rule: string;
  impact: string | null;
  targets: string[];
}

interface Screen {
  name: string;
  /** Shows the screen and waits until its data is on it. */
  open: (page: Page, narrow: boolean) => Promise<void>;
}

let token = '';
let richId = '';

test.beforeAll(async () => {
  const email = uniqueEmail('screens');
  token = await signUpByApi(email);
  richId = await plantWorkspace(email);
  const response = await fetch(`${SERVICE_URL}/api/integrations`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify({ provider: 'slack', webhookUrl: 'https://hooks.slack.com/services/T000/B000/XXXX', label: 'Sales channel' }),
  });
  expect(response.ok).toBe(true);
});

const tab = async (page: Page, id: string, ready: (page: Page) => Promise<void>) => {
  await page.goto(`/dashboard?tab=${id}`);
  await ready(page);
};
const heading = (name: string | RegExp) => async (page: Page) => {
  await expect(page.getByRole('heading', { name }).first()).toBeVisible();
};
const openMeeting = async (page: Page) => {
  await page.goto(`/dashboard?tab=vault&meeting=${richId}`);
  await expect(page.getByRole('heading', { name: 'Roadmap review with Northwind', level: 2 })).toBeVisible();
  await expect(page.getByRole('heading', { name: 'Topics' })).toBeVisible();
};

const SCREENS: Screen[] = [
  { name: 'overview', open: (page) => tab(page, 'overview', heading(/^Welcome back/)) },
  { name: 'vault', open: (page) => tab(page, 'vault', async (p) => void (await expect(p.getByRole('listitem').first()).toBeVisible())) },
  {
    name: 'meeting',
    open: async (page) => {
      await openMeeting(page);
      await page.getByRole('button', { name: 'Show full transcript' }).click();
      await expect(page.getByText('I will send the quote today.')).toBeVisible();
    },
  },
  {
    name: 'meeting-export-share',
    open: async (page) => {
      await openMeeting(page);
      await page.getByRole('button', { name: 'Export' }).click();
      await page.getByRole('button', { name: 'Share', exact: true }).click();
      await expect(page.getByRole('button', { name: 'Create share link' })).toBeVisible();
    },
  },
  {
    name: 'meeting-summary-editor',
    open: async (page) => {
      await openMeeting(page);
      await page.getByRole('button', { name: 'Edit', exact: true }).click();
      await expect(page.getByRole('button', { name: 'Save changes' })).toBeVisible();
    },
  },
  {
    name: 'meeting-transcript-editor',
    open: async (page) => {
      await openMeeting(page);
      await page.getByRole('button', { name: 'Show full transcript' }).click();
      await page.getByRole('button', { name: 'Edit transcript' }).click();
      await page.getByRole('button', { name: 'Edit line 2' }).click();
      await expect(page.getByRole('textbox', { name: 'Text' })).toBeFocused();
    },
  },
  { name: 'ask', open: (page) => tab(page, 'ask', heading('Ask anything about your meetings')) },
  { name: 'reports', open: (page) => tab(page, 'reports', heading('Generate a cross-meeting report')) },
  { name: 'actions', open: (page) => tab(page, 'actions', heading(/open across all meetings$/)) },
  { name: 'analytics', open: (page) => tab(page, 'analytics', heading('Meetings per week')) },
  { name: 'calendar', open: (page) => tab(page, 'calendar', async (p) => void (await expect(p.getByText('Design review')).toBeVisible())) },
  { name: 'devices', open: (page) => tab(page, 'devices', heading(/Devices|No devices yet/)) },
  { name: 'integrations', open: (page) => tab(page, 'integrations', async (p) => void (await expect(p.getByText('Sales channel')).toBeVisible())) },
  { name: 'settings', open: (page) => tab(page, 'settings', async (p) => void (await expect(p.getByLabel('Display name')).toBeVisible())) },
  {
    name: 'notifications',
    open: async (page) => {
      await tab(page, 'overview', heading(/^Welcome back/));
      await page.getByRole('button', { name: /^Notifications/ }).click();
      await expect(page.getByRole('heading', { name: 'Notifications' })).toBeVisible();
    },
  },
  {
    name: 'sign-out-dialog',
    open: async (page, narrow) => {
      await tab(page, 'overview', heading(/^Welcome back/));
      if (narrow) await page.getByRole('button', { name: 'Open menu' }).click();
      await page.getByRole('button', { name: 'Sign out' }).click();
      await expect(page.getByRole('dialog', { name: 'Sign out?' })).toBeVisible();
    },
  },
  {
    name: 'upload-dialog',
    open: async (page) => {
      await tab(page, 'vault', async (p) => void (await expect(p.getByRole('listitem').first()).toBeVisible()));
      await page.getByRole('button', { name: 'New', exact: true }).click();
      const chooser = page.waitForEvent('filechooser');
      await page.getByRole('menuitem', { name: 'Upload recording' }).click();
      await (await chooser).setFiles({ name: 'standup.wav', mimeType: 'audio/wav', buffer: Buffer.alloc(64) });
      await expect(page.getByRole('dialog', { name: 'Upload recording' })).toBeVisible();
    },
  },
];

const NARROW_ONLY: Screen[] = [
  {
    name: 'menu',
    open: async (page) => {
      await tab(page, 'overview', heading(/^Welcome back/));
      await page.getByRole('button', { name: 'Open menu' }).click();
      await expect(page.getByRole('dialog', { name: 'Menu' })).toBeVisible();
    },
  },
];

async function scan(page: Page, screen: string): Promise<Violation[]> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: AXE });
  const results = await page.evaluate(
    (tags) => (window as unknown as { axe: { run: (ctx: Document, opts: unknown) => Promise<{ violations: Array<{ id: string; impact: string | null; nodes: Array<{ target: string[] }> }> }> } }).axe.run(document, { runOnly: { type: 'tag', values: tags } }),
    TAGS,
  );
  return results.violations.map((v) => ({ screen, rule: v.id, impact: v.impact, targets: v.nodes.slice(0, 5).map((n) => n.target.join(' ')) }));
}

for (const theme of ['light', 'dark'] as const) {
  for (const [width, viewport] of Object.entries(WIDTHS)) {
    test(`every screen, ${theme}, ${width}: no accessibility violations; screenshots`, async ({ page }) => {
      test.setTimeout(180_000);
      await page.setViewportSize(viewport);
      await page.emulateMedia({ colorScheme: theme, reducedMotion: 'reduce' });
      await useStandIn(page);
      await useToken(page, token);
      const narrow = width === 'narrow';
      const violations: Violation[] = [];
      for (const screen of narrow ? [...SCREENS, ...NARROW_ONLY] : SCREENS) {
        await screen.open(page, narrow);
        violations.push(...(await scan(page, screen.name)));
        await page.screenshot({ path: `${ARTIFACTS}/${screen.name}-${theme}-${width}.png`, animations: 'disabled' });
      }
      expect(violations.map((v) => `${v.screen}: ${v.rule} (${v.impact}) at ${v.targets.join(' | ')}`)).toEqual([]);
    });
  }
}
