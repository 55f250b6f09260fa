import { expect, test } from '@playwright/test';
import { DEMO_EMAIL, DEMO_PASSWORD, SERVICE_URL, mailedCode, signUp, typeCode, uniqueEmail, useFakeShell, useStandIn } from './support';

test.beforeEach(async ({ page }) => {
  await useStandIn(page);
});

test('sign up, verify with the mailed code and land on the dashboard', async ({ page }) => {
  const email = uniqueEmail('signup');
  await signUp(page, email, 'correct horse');
  await expect(page.getByText(email)).toBeVisible();
  await expect(page.getByRole('navigation', { name: 'Dashboard sections' })).toBeVisible();
  // The session survives a reload.
  await page.reload();
  await expect(page.getByRole('heading', { name: 'Overview', level: 1 })).toBeVisible();
});

test('sign in with a password', async ({ page }) => {
  test.skip(!DEMO_PASSWORD, 'needs LUMRA_DEMO_PASSWORD');
  await page.goto('/');
  await expect(page.getByRole('heading', { name: 'Welcome back' })).toBeVisible();
  await page.getByLabel('Email', { exact: true }).fill(DEMO_EMAIL);
  await page.getByLabel('Password', { exact: true }).fill(DEMO_PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
  await expect(page.getByRole('heading', { name: 'Overview', level: 1 })).toBeVisible();
  await expect(page.getByText('Demo User')).toBeVisible();
});

test('a wrong password shows the service text and keeps the input', async ({ page }) => {
  await page.goto('/');
  await page.getByLabel('Email', { exact: true }).fill(DEMO_EMAIL);
  await page.getByLabel('Password', { exact: true }).fill('not the password');
  await page.getByRole('button', { name: 'Sign in' }).click();
  await expect(page.getByRole('alert')).toHaveText('Incorrect email or password.');
  await expect(page.getByLabel('Email', { exact: true })).toHaveValue(DEMO_EMAIL);
});

test('forgot password, then reset with the mailed code', async ({ page }) => {
  const email = uniqueEmail('reset');
  await signUp(page, email, 'first password');
  await page.getByRole('button', { name: 'Sign out' }).click();
  await page.getByRole('dialog', { name: 'Sign out?' }).getByRole('button', { name: 'Sign out' }).click();

  await page.getByRole('button', { name: 'Forgot password?' }).click();
  await expect(page.getByRole('heading', { name: 'Forgot password' })).toBeVisible();
  await page.getByLabel('Email', { exact: true }).fill(email);
  await page.getByRole('button', { name: 'Send reset code' }).click();
  await expect(page.getByRole('heading', { name: 'Set a new password' })).toBeVisible();
  await expect(page.getByText(`Enter the code sent to ${email} and choose a new password.`)).toBeVisible();
  await typeCode(page, await mailedCode(email, 'reset'));
  await page.getByLabel('New password', { exact: true }).fill('second password');
  await page.getByLabel('Confirm password', { exact: true }).fill('second password');
  await page.getByRole('button', { name: 'Reset & open vault' }).click();
  await expect(page.getByRole('heading', { name: 'Overview', level: 1 })).toBeVisible();
});

test('sign out asks first and then shows the sign-in screen', async ({ page }) => {
  await signUp(page, uniqueEmail('signout'), 'a fine password');
  await page.getByRole('button', { name: 'Sign out' }).click();
  const dialog = page.getByRole('dialog', { name: 'Sign out?' });
  await expect(dialog).toContainText("You'll need to sign in again to open your vault.");
  await expect(dialog.getByRole('button', { name: 'Sign out' })).toBeFocused();
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await expect(dialog).toBeHidden();
  await page.getByRole('button', { name: 'Sign out' }).click();
  await page.getByRole('dialog', { name: 'Sign out?' }).getByRole('button', { name: 'Sign out' }).click();
  await expect(page.getByRole('heading', { name: 'Welcome back' })).toBeVisible();
  await page.reload();
  await expect(page.getByRole('heading', { name: 'Welcome back' })).toBeVisible();
  expect(await page.evaluate(() => window.localStorage.getItem('lumra_me'))).toBeNull();
});

test('a deep link carrying error=denied shows that sign-in was cancelled', async ({ page }) => {
  await useFakeShell(page, ['lumra://auth/callback?error=denied']);
  await page.goto('/');
  await expect(page.getByRole('alert')).toHaveText('Sign-in was cancelled.');
  await expect(page).not.toHaveURL(/authError/);
});

test('provider sign-in through the system browser and a deep link', async ({ page, context }) => {
  await useFakeShell(page);
  await page.goto('/');
  await page.getByRole('link', { name: 'Continue with Google' }).click();
  await expect.poll(() => page.evaluate(() => (window as unknown as { __testOpened: string[] }).__testOpened.length)).toBe(1);
  const opened = await page.evaluate(() => (window as unknown as { __testOpened: string[] }).__testOpened[0]!);
  expect(opened).toMatch(new RegExp(`^${SERVICE_URL}/api/auth/oauth/google/start\\?client=desktop&dcc=[0-9a-f]{64}$`));

  // The "system browser": the stand-in's consent page.
  const browser = await context.newPage();
  await browser.goto(opened);
  const email = uniqueEmail('google');
  await browser.getByLabel('Email').fill(email);
  // The consent page never signs in on the address alone: a new address chooses its password there.
  await browser.getByLabel('Password').fill('provider password');
  await browser.getByRole('button', { name: 'Continue' }).click();
  const link = ((await (await fetch(`${SERVICE_URL}/__test/deep-link`)).json()) as { link: string }).link;
  expect(link).toMatch(/^lumra:\/\/auth\/callback\?code=/);
  await browser.close();

  await page.evaluate((url) => (window as unknown as { __testEmit: (e: string, p: unknown) => void }).__testEmit('deep-link://new-url', [url]), link);
  await expect(page.getByRole('heading', { name: 'Overview', level: 1 })).toBeVisible();
  await expect(page.getByText(email)).toBeVisible();
  // The token went to the secret store, not to local storage.
  expect(await page.evaluate(() => window.localStorage.getItem('lumra_token'))).toBeNull();
  expect(await page.evaluate(() => window.localStorage.getItem('test-keychain:lumra_token'))).toMatch(/^lst_/);
});

test('provider sign-in in a browser comes back to the interface and signs in', async ({ page }) => {
  await page.goto('/');
  await page.getByRole('link', { name: 'Continue with Google' }).click();
  await expect(page).toHaveURL(new RegExp(`^${SERVICE_URL}/api/auth/oauth/google/start\\?dcc=[0-9a-f]{64}&return=`));
  const email = uniqueEmail('browser-google');
  await page.getByLabel('Email').fill(email);
  await page.getByLabel('Password').fill('provider password');
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(page.getByRole('heading', { name: 'Overview', level: 1 })).toBeVisible();
  await expect(page.getByText(email)).toBeVisible();
  await expect(page).not.toHaveURL(/code=/);
});

test('unequal passwords are refused before anything is sent', async ({ page }) => {
  let signups = 0;
  page.on('request', (r) => {
    if (r.url().endsWith('/api/auth/signup')) signups += 1;
  });
  await page.goto('/');
  await page.getByRole('button', { name: 'Create account' }).click();
  await page.getByLabel('Email', { exact: true }).fill(uniqueEmail('mismatch'));
  await page.getByLabel('New password', { exact: true }).fill('one password');
  await page.getByLabel('Confirm password', { exact: true }).fill('another one');
  await page.getByRole('button', { name: 'Create account' }).click();
  await expect(page.getByRole('alert')).toHaveText('Passwords do not match.');
  expect(signups).toBe(0);
});
