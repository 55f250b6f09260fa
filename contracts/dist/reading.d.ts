import { z } from 'zod';
export declare const text: z.ZodCatch<z.ZodString>;
export declare const textOrNull: z.ZodCatch<z.ZodNullable<z.ZodString>>;
/** Text that is best left out when missing. */
export declare const optionalText: z.ZodCatch<z.ZodOptional<z.ZodString>>;
export declare const flag: z.ZodCatch<z.ZodBoolean>;
export declare const milliseconds: z.ZodCatch<z.ZodNumber>;
export declare const numberOrNull: z.ZodCatch<z.ZodNullable<z.ZodNumber>>;
/** A count or amount: anything but a finite number of at least zero reads as 0. */
export declare const amount: z.ZodCatch<z.ZodNumber>;
/** A list of `item`s; entries that do not parse are left out, and anything but a list is an empty one. */
export declare function listOf<T extends z.ZodType>(item: T): z.ZodCatch<z.ZodArray<T>>;
/** Names to amounts: entries that are not amounts read as 0, anything but an object as none. */
export declare const amounts: z.ZodCatch<z.ZodRecord<z.ZodString, z.ZodCatch<z.ZodNumber>>>;
export type Checked<T> = {
    ok: true;
    value: T;
} | {
    ok: false;
    message: string;
};
/** Checks `value` against `schema`: the value as the schema gives it, or the first problem's message. */
export declare function check<S extends z.ZodType>(schema: S, value: unknown): Checked<z.output<S>>;
/** Reads `value` as `schema` reads it; for the lenient schemas here that fails only for a missing required part. */
export declare function read<S extends z.ZodType>(schema: S, value: unknown): z.output<S> | null;
export type { z };
