// Messages for the `authError` query parameter that a provider sign-in returns with.
export const AUTH_ERROR_MESSAGES: Readonly<Record<string, string>> = {
  denied: 'Sign-in was cancelled.',
  state_mismatch: 'Your sign-in session expired. Please try again.',
  signin_failed: 'Could not complete sign-in. Please try again.',
  not_configured: "That sign-in method isn't available right now.",
  unknown_provider: 'Unknown sign-in method.',
};

const DEFAULT_MESSAGE = 'Could not complete sign-in. Please try again.';

export function authErrorMessage(code: string): string {
  return Object.hasOwn(AUTH_ERROR_MESSAGES, code) ? AUTH_ERROR_MESSAGES[code]! : DEFAULT_MESSAGE;
}
