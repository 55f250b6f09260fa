import { expect, test, type Page } from '@playwright/test';
import { failNext, plantMeetings, withItems } from './plant';
import { ARTIFACTS, signUp, uniqueEmail, useStandIn } from './support';

async function openBoard(page: Page, tag: string) {
  const email = uniqueEmail(tag);
  await signUp(page, email, 'a fine password');
  const meetings = await plantMeetings(email, [
    {
      title: 'Quarterly planning with the Acme team',
      ...withItems([
        { task: 'Send the deck', owner: 'Ana' },
        { task: 'Book the room', owner: null },
        { task: 'Draft the budget', owner: 'Ana' },
      ]),
    },
    { title: 'Hiring sync', ...withItems([{ task: 'Post the job ad', owner: 'Bo' }, { task: 'Call references', owner: 'Bo', completed: true }]) },
  ]);
  await page.goto('/?tab=actions');
  await expect(page.getByRole('heading', { name: '4 open across all meetings' })).toBeVisible();
  return { email, meetings };
}

const row = (page: Page, task: string) => page.getByRole('listitem').filter({ has: page.getByText(task, { exact: true }) });
const badge = (page: Page) => page.getByRole('navigation', { name: 'Dashboard sections' }).getByRole('button', { name: /Action Items/ });

test.beforeEach(async ({ page }) => {
  await useStandIn(page);
});

test('grouped by owner; a tick under the open filter stays a moment while the counts drop at once', async ({ page }) => {
  await openBoard(page, 'board');
  await expect(page.locator('.owner-group__name')).toHaveText(['AAna', 'UUnassigned', 'BBo']);
  await expect(row(page, 'Send the deck')).toContainText('Quarterly planning w… · ');
  await expect(page.getByRole('button', { name: 'Open (4)' })).toHaveAttribute('aria-pressed', 'true');
  await expect(badge(page)).toContainText('4');
  await page.screenshot({ path: `${ARTIFACTS}/actions-wide.png`, animations: 'disabled' });

  await row(page, 'Send the deck').getByRole('checkbox').check();
  // Still there, ticked, while the counts have already dropped.
  await expect(row(page, 'Send the deck').getByRole('checkbox')).toBeChecked();
  await expect(badge(page)).toContainText('3');
  await expect(page.getByRole('button', { name: 'Open (3)' })).toBeVisible();
  await expect(row(page, 'Send the deck')).toHaveCount(0, { timeout: 3000 });
  await expect(page.getByRole('heading', { name: '3 open across all meetings' })).toBeVisible();

  await page.getByRole('button', { name: 'Done' }).click();
  await expect(page.locator('.action-row__task')).toHaveText(['Send the deck', 'Call references']);
  await page.getByRole('button', { name: 'All' }).click();
  await expect(page.locator('.action-row__task')).toHaveCount(5);
});

test('with reduced motion a ticked row leaves at once', async ({ page }) => {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await openBoard(page, 'boardcalm');
  await row(page, 'Book the room').getByRole('checkbox').click();
  await expect(row(page, 'Book the room')).toHaveCount(0, { timeout: 500 });
  await expect(badge(page)).toContainText('3');
});

test('two quick ticks in one meeting both survive a reload; a failed tick is undone and said', async ({ page }) => {
  await openBoard(page, 'boardq');
  await page.getByRole('button', { name: 'All' }).click();
  // Slow writes: the second tick is made while the first is still being saved.
  await page.route('**/api/meetings/*', async (route) => {
    if (route.request().method() === 'PATCH') await new Promise((resolve) => setTimeout(resolve, 400));
    await route.continue();
  });
  let saved = 0;
  page.on('response', (response) => response.request().method() === 'PATCH' && response.ok() && (saved += 1));
  await row(page, 'Send the deck').getByRole('checkbox').check();
  await row(page, 'Book the room').getByRole('checkbox').check();
  await expect(badge(page)).toContainText('2');
  await expect.poll(() => saved, { timeout: 10_000 }).toBe(2);
  await page.unroute('**/api/meetings/*');
  await page.reload();
  await expect(page.getByRole('heading', { name: '2 open across all meetings' })).toBeVisible();
  await page.getByRole('button', { name: 'Done' }).click();
  await expect(page.locator('.action-row__task')).toHaveText(['Send the deck', 'Book the room', 'Call references']);

  await page.getByRole('button', { name: 'All' }).click();
  const meetingId = await page.evaluate(async () => {
    const response = await fetch(`${localStorage.getItem('lumra_backend')}/api/action-items`, {
      headers: { Authorization: `Bearer ${localStorage.getItem('lumra_token')}` },
    });
    const body = (await response.json()) as { items: Array<{ task: string; meetingId: string }> };
    return body.items.find((i) => i.task === 'Post the job ad')!.meetingId;
  });
  await failNext(`/api/meetings/${meetingId}`, 500);
  // click, not check: the box is unticked again as soon as the save fails
  await row(page, 'Post the job ad').getByRole('checkbox').click();
  await expect(page.getByRole('alert')).toHaveText('The change could not be saved. “Post the job ad” is back as it was.');
  await expect(row(page, 'Post the job ad').getByRole('checkbox')).not.toBeChecked();
  await expect(badge(page)).toContainText('2');
});

test('edit saves task and owner; blanking a task saves nothing; delete removes the item', async ({ page }) => {
  await openBoard(page, 'boardedit');
  const patches: string[] = [];
  page.on('request', (request) => request.method() === 'PATCH' && patches.push(request.url()));

  await row(page, 'Book the room').getByRole('button', { name: 'Edit task' }).click();
  await expect(page.getByRole('textbox', { name: 'Task' })).toBeFocused();
  await page.getByRole('textbox', { name: 'Task' }).fill('   ');
  await page.getByRole('button', { name: 'Save' }).click();
  await expect(page.getByRole('textbox', { name: 'Task' })).toHaveCount(0);
  await expect(row(page, 'Book the room')).toBeVisible();
  expect(patches).toEqual([]);

  await row(page, 'Book the room').getByRole('button', { name: 'Edit task' }).click();
  await page.getByRole('textbox', { name: 'Task' }).fill('  Book the big room ');
  await page.getByRole('textbox', { name: 'Owner' }).fill(' Cy ');
  const edited = page.waitForResponse((response) => response.request().method() === 'PATCH');
  await page.getByRole('button', { name: 'Save' }).click();
  expect((await edited).ok()).toBe(true);
  await expect(page.getByRole('region', { name: 'Cy' }).getByText('Book the big room', { exact: true })).toBeVisible();

  const deleted = page.waitForResponse((response) => response.request().method() === 'PATCH');
  await row(page, 'Draft the budget').getByRole('button', { name: 'Delete task' }).click();
  await expect(row(page, 'Draft the budget')).toHaveCount(0);
  await expect(badge(page)).toContainText('3');
  expect((await deleted).ok()).toBe(true);
  await page.reload();
  await expect(page.getByRole('heading', { name: '3 open across all meetings' })).toBeVisible();
  await expect(row(page, 'Draft the budget')).toHaveCount(0);
  await expect(page.getByRole('region', { name: 'Cy' })).toContainText('Book the big room');
});

test('empty views and the narrow layout', async ({ page }) => {
  const email = uniqueEmail('boardempty');
  await signUp(page, email, 'a fine password');
  await page.goto('/?tab=actions');
  await expect(page.getByRole('heading', { name: 'All caught up', level: 2 }).first()).toBeVisible();
  await expect(page.getByText('Action items from your meetings will show up here. Add tasks from any meeting in the Vault.')).toBeVisible();
  await page.getByRole('button', { name: 'All' }).click();
  await expect(page.getByRole('heading', { name: 'No all action items' })).toBeVisible();
  await expect(page.getByText('Nothing matches this filter yet.')).toBeVisible();

  await plantMeetings(email, [{ title: 'Weekly sync', ...withItems([{ task: 'Send the notes to everyone who attended', owner: 'Ana' }, { task: 'Check the budget' }]) }]);
  await page.setViewportSize({ width: 390, height: 844 });
  await page.reload();
  await expect(page.getByRole('heading', { name: '2 open across all meetings' })).toBeVisible();
  await page.screenshot({ path: `${ARTIFACTS}/actions-narrow.png`, animations: 'disabled' });
});
