import { expect, test, type Page, type Request } from '@playwright/test';
import { failNext, plantMeetings } from './plant';
import { ARTIFACTS, signUp, uniqueEmail, useStandIn } from './support';

const NARROW = { width: 390, height: 844 };

const transcript = (...lines: string[]) => ({
  transcript: { segments: lines.map((text, i) => ({ speaker: 'Ana', text, startMs: i * 5000, endMs: i * 5000 + 4000 })) },
});

async function openAsk(page: Page, tag: string) {
  const email = uniqueEmail(tag);
  await signUp(page, email, 'a fine password');
  const meetings = await plantMeetings(email, [
    { title: 'Budget review', ...transcript('We agreed the budget for the launch is forty thousand.', 'Marketing gets a quarter of it.') },
    { title: 'Hiring sync', ...transcript('Two designers start in April.') },
  ]);
  await page.goto('/?tab=ask');
  await expect(page.getByRole('heading', { name: 'Ask anything about your meetings' })).toBeVisible();
  return { email, meetings };
}

/** Bodies of the questions sent, in order. */
function askBodies(page: Page): Array<Record<string, unknown>> {
  const bodies: Array<Record<string, unknown>> = [];
  page.on('request', (request: Request) => {
    if (request.method() === 'POST' && new URL(request.url()).pathname === '/api/ask') bodies.push(request.postDataJSON() as Record<string, unknown>);
  });
  return bodies;
}

async function askText(page: Page, question: string) {
  await page.getByRole('textbox', { name: 'Question' }).fill(question);
  await page.getByRole('button', { name: 'Ask', exact: true }).click();
}

const history = (page: Page) => page.getByRole('complementary', { name: 'History' });

test.beforeEach(async ({ page }) => {
  await useStandIn(page);
});

test('a new chat sends no thread and no history, then continues its thread; sources open the meeting', async ({ page }) => {
  const { meetings } = await openAsk(page, 'ask');
  const bodies = askBodies(page);
  // The service suggests questions about the latest meetings.
  await expect(page.getByRole('button', { name: 'What was said in “Budget review”?' })).toBeVisible();
  await expect(history(page).getByText('No saved chats yet.')).toBeVisible();

  await askText(page, 'What is the budget for the launch?');
  const answer = page.locator('.message[data-role="assistant"]').first();
  await expect(answer).toContainText('Local stand-in (no AI): these meetings mention');
  await expect(answer).toContainText('We agreed the budget for the launch is forty thousand.”');
  expect(bodies[0]).toEqual({ question: 'What is the budget for the launch?', threadId: null });
  await expect(history(page).getByRole('button', { name: 'What is the budget for the launch?' })).toHaveAttribute('aria-current', 'true');
  await page.screenshot({ path: `${ARTIFACTS}/ask-wide.png`, animations: 'disabled' });

  await askText(page, 'And the designers?');
  await expect(page.locator('.message[data-role="assistant"]')).toHaveCount(2);
  expect(bodies[1]!.threadId).toEqual(expect.stringMatching(/\S/));
  expect(bodies[1]).not.toHaveProperty('history');
  await expect(page.locator('.message[data-role="assistant"]').nth(1)).toContainText('Hiring sync');

  await page.getByRole('button', { name: 'Budget review' }).first().click();
  await expect(page).toHaveURL(new RegExp(`\\?tab=vault&meeting=${meetings[0]!.id}$`));

  // Back on Ask, the saved thread opens with its messages; a chip also opens by keyboard.
  await page.getByRole('button', { name: 'Ask Lumra' }).click();
  await history(page).getByRole('button', { name: 'What is the budget for the launch?' }).click();
  await expect(page.locator('.message')).toHaveCount(4);
  await page.getByRole('button', { name: 'Hiring sync' }).focus();
  await page.keyboard.press('Space');
  await expect(page).toHaveURL(new RegExp(`\\?tab=vault&meeting=${meetings[1]!.id}$`));
});

test('deleting the active thread starts a new chat', async ({ page }) => {
  await openAsk(page, 'askdel');
  await askText(page, 'budget?');
  await expect(page.locator('.message[data-role="assistant"]')).toHaveCount(1);
  await history(page).getByRole('listitem').filter({ hasText: 'budget?' }).getByRole('button', { name: 'Delete' }).click();
  await expect(page.getByRole('heading', { name: 'Ask anything about your meetings' })).toBeVisible();
  await expect(history(page).getByText('No saved chats yet.')).toBeVisible();
  await page.reload();
  await expect(history(page).getByText('No saved chats yet.')).toBeVisible();
});

test('a failed answer and an unreachable service show their texts and keep the question', async ({ page }) => {
  await openAsk(page, 'askfail');
  await failNext('/api/ask', 500);
  await askText(page, 'What about pricing?');
  await expect(page.getByRole('alert')).toHaveText('Something went wrong. Try again.');
  await expect(page.locator('.message[data-role="user"]')).toHaveText(/What about pricing\?/);

  await page.route('**/api/ask', (route) => route.abort('connectionrefused'));
  await askText(page, 'What about pricing, again?');
  await expect(page.getByRole('alert')).toHaveText('Network error. Try again.');
  await expect(page.locator('.message[data-role="user"]')).toHaveCount(2);
  await expect(page.getByRole('textbox', { name: 'Question' })).toBeEnabled();
});

test('an answer in flight stays out of the chat the user moved to; the last thread opened wins', async ({ page }) => {
  await openAsk(page, 'askswitch');
  await askText(page, 'budget?');
  await expect(page.locator('.message[data-role="assistant"]')).toHaveCount(1);
  await page.getByRole('button', { name: 'New chat' }).click();
  await askText(page, 'designers?');
  await expect(page.locator('.message[data-role="assistant"]')).toHaveCount(1);

  // Hold the next answer until the user has started a new chat.
  let release!: () => void;
  const held = new Promise<void>((resolve) => (release = resolve));
  await page.route('**/api/ask', async (route) => {
    await held;
    await route.continue();
  });
  await askText(page, 'And the launch budget?');
  await expect(page.getByRole('status', { name: 'Lumra is answering' })).toBeVisible();
  await page.getByRole('button', { name: 'New chat' }).click();
  release();
  // The answer is saved in its own thread, which moves to the top of the history, but it does not land here.
  await expect(history(page).getByRole('listitem').first()).toHaveText(/designers\?/);
  await expect(page.getByRole('heading', { name: 'Ask anything about your meetings' })).toBeVisible();
  await expect(page.locator('.message')).toHaveCount(0);
  await page.unroute('**/api/ask');

  // Opening one thread and then another at once shows the second, however late the first arrives.
  let opened = 0;
  await page.route(/\/api\/ask\/threads\/[^/]+$/, async (route) => {
    opened += 1;
    if (opened === 1) await new Promise((resolve) => setTimeout(resolve, 800));
    await route.continue().catch(() => undefined);
  });
  await history(page).getByRole('button', { name: 'budget?' }).click();
  await history(page).getByRole('button', { name: 'designers?' }).click();
  const questions = page.locator('.message[data-role="user"] .message__text');
  // That thread holds the answer that was held back above.
  await expect(questions).toHaveText(['designers?', 'And the launch budget?']);
  await page.waitForTimeout(1000);
  await expect(questions).toHaveText(['designers?', 'And the launch budget?']);
});

test('narrow window: the history is a drawer that closes once a chat is chosen', async ({ page }) => {
  await page.setViewportSize(NARROW);
  await openAsk(page, 'asknarrow');
  await page.screenshot({ path: `${ARTIFACTS}/ask-narrow-empty.png`, animations: 'disabled' });
  await askText(page, 'budget?');
  await expect(page.locator('.message[data-role="assistant"]')).toHaveCount(1);
  await page.screenshot({ path: `${ARTIFACTS}/ask-narrow.png`, animations: 'disabled' });
  await page.getByRole('button', { name: 'New', exact: true }).click();
  await expect(page.locator('.message')).toHaveCount(0);

  await page.getByRole('button', { name: 'History', exact: true }).click();
  const drawer = page.getByRole('dialog', { name: 'History' });
  await expect(drawer).toBeVisible();
  await page.screenshot({ path: `${ARTIFACTS}/ask-narrow-history.png`, animations: 'disabled' });
  await drawer.getByRole('button', { name: 'Close history' }).click();
  await expect(drawer).toBeHidden();
  await page.getByRole('button', { name: 'History', exact: true }).click();
  await drawer.getByRole('button', { name: 'budget?' }).click();
  await expect(drawer).toBeHidden();
  await expect(page.locator('.message')).toHaveCount(2);
});
