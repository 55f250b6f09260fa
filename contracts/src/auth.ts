import { z } from 'zod';
import { flag, text } from './reading.js';

// Signing in: the providers offered and the replies that carry a session.

export const Providers = z.object({ google: flag.default(false), apple: flag.default(false) });
export type Providers = z.output<typeof Providers>;

/** A reply that signs the user in (login, verify, reset, the desktop exchange). */
export const SignedIn = z.object({ token: z.string().min(1), user: z.object({ email: text }).optional().catch(undefined) });
export type SignedIn = z.output<typeof SignedIn>;

export const Session = z.object({ authenticated: flag.default(false) });
