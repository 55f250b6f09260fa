import { z } from 'zod';
export declare const Providers: z.ZodObject<{
    google: z.ZodDefault<z.ZodCatch<z.ZodBoolean>>;
    apple: z.ZodDefault<z.ZodCatch<z.ZodBoolean>>;
}, z.core.$strip>;
export type Providers = z.output<typeof Providers>;
/** A reply that signs the user in (login, verify, reset, the desktop exchange). */
export declare const SignedIn: z.ZodObject<{
    token: z.ZodString;
    user: z.ZodCatch<z.ZodOptional<z.ZodObject<{
        email: z.ZodCatch<z.ZodString>;
    }, z.core.$strip>>>;
}, z.core.$strip>;
export type SignedIn = z.output<typeof SignedIn>;
export declare const Session: z.ZodObject<{
    authenticated: z.ZodDefault<z.ZodCatch<z.ZodBoolean>>;
}, z.core.$strip>;
