import * as z from 'zod/mini';
import { flag, nonEmptyText, text } from './reading.js';

// Signing in: the providers offered and the replies that carry a session.

export const Providers = z.object({ google: z._default(flag, false), apple: z._default(flag, false) });
export type Providers = z.output<typeof Providers>;

/** A reply that signs the user in (login, verify, reset, the desktop exchange). */
export const SignedIn = z.object({ token: nonEmptyText, user: z.catch(z.optional(z.object({ email: text })), undefined) });
export type SignedIn = z.output<typeof SignedIn>;

export const Session = z.object({ authenticated: z._default(flag, false) });
