import { expect, test, type Page, type Request } from '@playwright/test';
import { plantMeetings, withItems } from './plant';
import { ARTIFACTS, SERVICE_URL, signUp, uniqueEmail, useStandIn } from './support';

async function pinClock(now: string | null) {
  const response = await fetch(`${SERVICE_URL}/__test/clock`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ now }),
  });
  expect(response.ok).toBe(true);
}

async function openReports(page: Page, tag: string) {
  const email = uniqueEmail(tag);
  await signUp(page, email, 'a fine password');
  await pinClock('2026-03-10T12:00:00Z');
  const meetings = await plantMeetings(email, [
    {
      title: 'Pricing review',
      insights: { topics: [{ label: 'Pricing', mentions: 4 }] },
      transcript: { segments: [{ speaker: 'Ana', text: 'The new pricing starts in May.', startMs: 0, endMs: 4000 }] },
      ...withItems([{ task: 'Update the price list', owner: 'Ana' }, { task: 'Tell sales', completed: true }]),
    },
    { title: 'Hiring sync', createdAt: '2026-03-02T09:00:00Z', ...withItems([{ task: 'Post the job ad', owner: 'Bo' }]) },
    { title: 'Kick-off', createdAt: '2026-02-20T09:00:00Z' },
  ]);
  await pinClock(null);
  await page.goto('/?tab=reports');
  await expect(page.getByRole('heading', { name: 'No report yet' })).toBeVisible();
  return { email, meetings };
}

function reportBodies(page: Page): Array<Record<string, unknown>> {
  const bodies: Array<Record<string, unknown>> = [];
  page.on('request', (request: Request) => {
    if (request.method() === 'POST' && new URL(request.url()).pathname === '/api/reports') bodies.push(request.postDataJSON() as Record<string, unknown>);
  });
  return bodies;
}

const history = (page: Page) => page.getByRole('complementary', { name: 'History' });
const generate = (page: Page) => page.getByRole('button', { name: 'Generate report' });

test.beforeEach(async ({ page }) => {
  await useStandIn(page);
});

test('recent meetings: the report with every section, saved first in the history; sources open in place', async ({ page }) => {
  const { meetings } = await openReports(page, 'rep');
  const bodies = reportBodies(page);
  await expect(history(page).getByText('No saved reports yet.')).toBeVisible();
  await generate(page).click();
  const report = page.getByRole('article', { name: 'Your recent meetings' });
  await expect(report).toBeVisible();
  expect(bodies).toEqual([{}]);
  await expect(report.getByText('Recent meetings · 3 meetings')).toBeVisible();
  await expect(report.getByText(/^Local stand-in \(no AI\): 3 meetings from 2026-02-20 to 2026-03-10/)).toBeVisible();
  await expect(report.getByRole('heading', { name: 'Recurring themes' })).toBeVisible();
  await expect(report.getByText('Pricing.', { exact: true })).toBeVisible();
  await expect(report.getByRole('heading', { name: 'Open commitments (2)' })).toBeVisible();
  await expect(report.getByText('Update the price list — Ana')).toBeVisible();
  await expect(report.getByRole('heading', { name: 'Completed (1)' })).toBeVisible();
  await expect(report.getByRole('heading', { name: 'Decisions' })).toHaveCount(0);
  await expect(report.getByRole('heading', { name: 'Risks & blockers' })).toHaveCount(0);
  // The composer hides once the report is saved and open.
  await expect(generate(page)).toHaveCount(0);
  await expect(history(page).getByRole('button', { name: /Your recent meetings/ })).toHaveAttribute('aria-current', 'true');
  await page.screenshot({ path: `${ARTIFACTS}/reports-wide.png`, animations: 'disabled', fullPage: true });

  // The dashboard's own navigation: the page is not loaded anew.
  await page.evaluate(() => ((window as unknown as Record<string, unknown>).__samePage = true));
  await report.getByRole('link', { name: 'Hiring sync' }).click();
  await expect(page).toHaveURL(new RegExp(`\\?tab=vault&meeting=${meetings[1]!.id}$`));
  expect(await page.evaluate(() => (window as unknown as Record<string, unknown>).__samePage)).toBe(true);
});

test('topic and range scopes; refused ranges send nothing; saved reports open and delete', async ({ page }) => {
  await openReports(page, 'repscope');
  const bodies = reportBodies(page);

  await page.getByRole('button', { name: 'By topic' }).click();
  await expect(generate(page)).toBeDisabled();
  await page.getByRole('textbox', { name: 'Topic' }).fill('  pricing ');
  await page.getByRole('textbox', { name: 'Topic' }).press('Enter');
  await expect(page.getByRole('article').getByText('Topic: pricing · 1 meeting', { exact: true })).toBeVisible();
  expect(bodies.at(-1)).toEqual({ topic: 'pricing' });

  await page.getByRole('button', { name: 'New report' }).first().click();
  await page.getByRole('button', { name: 'Date range' }).click();
  await expect(generate(page)).toBeDisabled();
  await page.getByLabel('From').fill('2026-03-05');
  await page.getByLabel('to', { exact: true }).fill('2026-03-01');
  await generate(page).click();
  await expect(page.getByRole('alert')).toHaveText('The start date is after the end date.');
  expect(bodies).toHaveLength(1);

  await page.getByLabel('to', { exact: true }).fill('');
  await page.getByLabel('From').fill('2026-03-01');
  await generate(page).click();
  await expect(page.getByRole('article').getByText('Since 2026-03-01 · 2 meetings', { exact: true })).toBeVisible();
  expect(bodies.at(-1)).toEqual({ from: '2026-03-01' });

  // A service refusal shows its own sentence.
  await page.getByRole('button', { name: 'New report' }).first().click();
  await page.getByRole('button', { name: 'By topic' }).click();
  await page.getByRole('textbox', { name: 'Topic' }).fill('submarines');
  await generate(page).click();
  await expect(page.getByRole('alert')).toHaveText('None of your meetings mention “submarines”.');

  const saved = history(page).getByRole('listitem');
  await expect(saved).toHaveCount(2);
  await expect(saved.first()).toContainText('Since 2026-03-01 · 2 meetings');
  await saved.nth(1).getByRole('button', { name: /Report on pricing/ }).click();
  await expect(page.getByRole('article', { name: 'Report on pricing' })).toBeVisible();
  await expect(page.getByRole('article').getByText('Topic: pricing · 1 meeting', { exact: true })).toBeVisible();

  await saved.nth(1).getByRole('button', { name: 'Delete' }).click();
  await expect(generate(page)).toBeVisible();
  await expect(saved).toHaveCount(1);
  await page.reload();
  await expect(history(page).getByRole('listitem')).toHaveCount(1);
});

test('a report generated after the user opened a saved one joins the list without replacing it', async ({ page }) => {
  await openReports(page, 'repslow');
  await generate(page).click();
  await expect(page.getByRole('article', { name: 'Your recent meetings' })).toBeVisible();
  await page.getByRole('button', { name: 'New report' }).first().click();

  let release!: () => void;
  const held = new Promise<void>((resolve) => (release = resolve));
  await page.route('**/api/reports', async (route) => {
    await held;
    await route.continue();
  });
  await page.getByRole('button', { name: 'By topic' }).click();
  await page.getByRole('textbox', { name: 'Topic' }).fill('pricing');
  await generate(page).click();
  await expect(page.getByRole('button', { name: 'Analyzing your meetings…' })).toBeVisible();
  await history(page).getByRole('button', { name: /Your recent meetings/ }).click();
  await expect(page.getByRole('article', { name: 'Your recent meetings' })).toBeVisible();
  release();
  await expect(history(page).getByRole('listitem').first()).toContainText('Report on pricing');
  await expect(page.getByRole('article', { name: 'Your recent meetings' })).toBeVisible();
  await expect(page.getByRole('article', { name: 'Report on pricing' })).toHaveCount(0);
});

test('narrow window: history drawer and the composer', async ({ page }) => {
  await page.setViewportSize({ width: 390, height: 844 });
  await openReports(page, 'repnarrow');
  await page.screenshot({ path: `${ARTIFACTS}/reports-narrow-empty.png`, animations: 'disabled' });
  await generate(page).click();
  await expect(page.getByRole('article', { name: 'Your recent meetings' })).toBeVisible();
  await page.screenshot({ path: `${ARTIFACTS}/reports-narrow.png`, animations: 'disabled', fullPage: true });
  await page.getByRole('button', { name: 'New', exact: true }).click();
  await expect(generate(page)).toBeVisible();
  await page.getByRole('button', { name: 'History', exact: true }).click();
  const drawer = page.getByRole('dialog', { name: 'History' });
  await drawer.getByRole('button', { name: /Your recent meetings/ }).click();
  await expect(drawer).toBeHidden();
  await expect(page.getByRole('article', { name: 'Your recent meetings' })).toBeVisible();
});
