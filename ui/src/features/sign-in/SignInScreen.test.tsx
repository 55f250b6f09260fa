import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { AUTH_ERROR_MESSAGES, authErrorMessage } from './authErrors';
import { SignInScreen } from './SignInScreen';
import { installFakeShell } from '../../test/fakeShell';

const BASE = 'http://127.0.0.1:8787';
let signupCalls = 0;
const server = setupServer(
  http.get(`${BASE}/api/auth/oauth/providers`, () => HttpResponse.json({ google: true, apple: false })),
  http.post(`${BASE}/api/auth/signup`, () => {
    signupCalls += 1;
    return HttpResponse.json({ ok: true });
  }),
  http.post(`${BASE}/api/auth/login`, () => HttpResponse.json({ error: 'Incorrect email or password.' }, { status: 401 })),
  http.post(`${BASE}/api/auth/otp`, () => HttpResponse.json({}, { status: 500 })),
);

beforeAll(() => server.listen({ onUnhandledRequest: 'error' }));
afterEach(() => {
  server.resetHandlers();
  window.history.replaceState(null, '', '/');
});
afterAll(() => server.close());

describe('authErrorMessage', () => {
  it.each(Object.entries(AUTH_ERROR_MESSAGES))('%s', (code, message) => {
    expect(authErrorMessage(code)).toBe(message);
  });
  it.each(['', 'weird', 'toString', '__proto__'])('unknown code %j gets the general message', (code) => {
    expect(authErrorMessage(code)).toBe('Could not complete sign-in. Please try again.');
  });
});

describe('SignInScreen', () => {
  it('shows the authError message and takes the parameter out of the address', async () => {
    window.history.replaceState(null, '', '/dashboard?tab=vault&authError=denied');
    const before = window.history.length;
    render(<SignInScreen onSuccess={vi.fn()} />);
    expect(screen.getByRole('alert')).toHaveTextContent('Sign-in was cancelled.');
    expect(window.location.pathname + window.location.search).toBe('/dashboard?tab=vault');
    expect(window.history.length).toBe(before);
  });

  it('offers available providers in login and signup only', async () => {
    const user = userEvent.setup();
    render(<SignInScreen onSuccess={vi.fn()} />);
    const google = await screen.findByRole('link', { name: 'Continue with Google' });
    expect(google).toHaveAttribute('href', '/api/auth/oauth/google/start');
    expect(screen.queryByRole('link', { name: 'Continue with Apple' })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Forgot password?' }));
    expect(screen.getByRole('heading', { name: 'Forgot password' })).toBeInTheDocument();
    expect(screen.queryByRole('link', { name: 'Continue with Google' })).toBeNull();
  });

  it('shows the service error and keeps the input', async () => {
    const user = userEvent.setup();
    const onSuccess = vi.fn();
    render(<SignInScreen onSuccess={onSuccess} />);
    await user.type(screen.getByLabelText('Email'), 'a@b.co');
    await user.type(screen.getByLabelText('Password', { selector: 'input' }), 'wrong-one');
    await user.click(screen.getByRole('button', { name: 'Sign in' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Incorrect email or password.');
    expect(screen.getByLabelText('Email')).toHaveValue('a@b.co');
    expect(screen.getByRole('button', { name: 'Sign in' })).toBeEnabled();
    expect(onSuccess).not.toHaveBeenCalled();
  });

  // The desktop app can find out why (it probes the address itself); a browser can only say where.
  it.each([
    ['inside the desktop app', true, `Lumra could not reach the service at ${BASE} (connection refused).`],
    ['in a browser', false, `Lumra could not reach the service at ${BASE}.`],
  ])('says which address it tried when nothing answers, %s', async (_label, inShell, sentence) => {
    server.use(http.post(`${BASE}/api/auth/login`, () => HttpResponse.error()));
    const shell = inShell
      ? installFakeShell({ 'plugin:service|check': () => ({ reachable: false, reason: 'connection refused' }) })
      : null;
    const user = userEvent.setup();
    render(<SignInScreen onSuccess={vi.fn()} />);
    await user.type(screen.getByLabelText('Email'), 'a@b.co');
    await user.type(screen.getByLabelText('Password', { selector: 'input' }), 'a password');
    await user.click(screen.getByRole('button', { name: 'Sign in' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(sentence);
    if (shell) expect(shell.invoke).toHaveBeenCalledWith('plugin:service|check', { url: BASE });
  });

  it('falls back to the mode’s own text when the reply has no error', async () => {
    const user = userEvent.setup();
    render(<SignInScreen onSuccess={vi.fn()} />);
    await user.click(screen.getByRole('button', { name: 'Forgot password?' }));
    await user.type(screen.getByLabelText('Email'), 'a@b.co');
    await user.click(screen.getByRole('button', { name: 'Send reset code' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not send reset code.');
  });

  it('refuses unequal passwords without sending, then moves to verify after a sign-up', async () => {
    const user = userEvent.setup();
    signupCalls = 0;
    render(<SignInScreen onSuccess={vi.fn()} />);
    await user.click(screen.getByRole('button', { name: 'Create account' }));
    await user.type(screen.getByLabelText('Email'), 'new@b.co');
    await user.type(screen.getByLabelText('New password', { selector: 'input' }), 'one-password');
    await user.type(screen.getByLabelText('Confirm password', { selector: 'input' }), 'two-password');
    await user.click(screen.getByRole('button', { name: 'Create account' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Passwords do not match.');
    expect(signupCalls).toBe(0);

    await user.clear(screen.getByLabelText('Confirm password', { selector: 'input' }));
    await user.type(screen.getByLabelText('Confirm password', { selector: 'input' }), 'one-password');
    await user.click(screen.getByRole('button', { name: 'Create account' }));
    expect(await screen.findByRole('heading', { name: 'Verify your email' })).toBeInTheDocument();
    expect(screen.getByText('Enter the 6-digit code we sent to new@b.co.')).toBeInTheDocument();
    expect(signupCalls).toBe(1);
    expect(screen.queryByRole('link', { name: 'Continue with Google' })).toBeNull();
    await waitFor(() => expect(screen.getByRole('textbox', { name: 'Digit 1' })).toHaveFocus());
  });

  it('toggles the password between hidden and shown', async () => {
    const user = userEvent.setup();
    render(<SignInScreen onSuccess={vi.fn()} />);
    const field = screen.getByLabelText('Password', { selector: 'input' });
    expect(field).toHaveAttribute('type', 'password');
    await user.click(screen.getByRole('button', { name: 'Show password' }));
    expect(field).toHaveAttribute('type', 'text');
    expect(screen.getByRole('button', { name: 'Hide password' })).toBeInTheDocument();
  });
});
