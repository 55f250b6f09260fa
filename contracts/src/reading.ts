import * as z from 'zod/mini';

// How the interface reads what another side sent: a field that is missing or of the wrong kind reads as
// its empty value instead of failing the whole reply, a list keeps the entries that parse, and only what
// a reply cannot do without (a meeting's id, say) is required. The sending side is held to the full shape
// by the types inferred from the same schemas.
//
// The schemas are written with zod's functional form (zod/mini): a bundle takes only the parts of zod they
// use, where the method form brings all of it into the interface's script.

export const text = z.catch(z.string(), '');
/** Text a reply cannot do without (an id, say): missing or empty fails the whole entry. */
export const nonEmptyText = z.string().check(z.minLength(1));
export const textOrNull = z.catch(z.nullable(z.string()), null);
/** Text that is best left out when missing. */
export const optionalText = z.catch(z.optional(z.string()), undefined);
/** Text or null that is best left out when missing. */
export const optionalTextOrNull = z.catch(z.optional(z.nullable(z.string())), undefined);
export const flag = z.catch(z.boolean(), false);
export const milliseconds = z.catch(z.number(), 0);
export const numberOrNull = z.catch(z.nullable(z.number()), null);
/** Text where an empty one, or anything but text, reads as null. */
export const nonEmptyOrNull = z.pipe(z.catch(z.string(), ''), z.transform((value) => value || null));
/** A count or amount: anything but a finite number of at least zero reads as 0 (zod's numbers are finite). */
export const amount = z.catch(z.number().check(z.nonnegative()), 0);

/** A list of `item`s; entries that do not parse are left out, and anything but a list is an empty one. */
export function listOf<T extends z.ZodMiniType>(item: T) {
  return z.catch(z.array(item), (ctx) => (Array.isArray(ctx.value) ? ctx.value.flatMap((entry) => keep(item, entry)) : []));
}

function keep<T extends z.ZodMiniType>(item: T, entry: unknown): Array<z.output<T>> {
  const parsed = item.safeParse(entry);
  return parsed.success ? [parsed.data] : [];
}

/** Names to amounts: entries that are not amounts read as 0, anything but an object as none. */
export const amounts = z.catch(z.record(z.string(), amount), {});

export type Checked<T> = { ok: true; value: T } | { ok: false; message: string };

/** Checks `value` against `schema`: the value as the schema gives it, or the first problem's message. */
export function check<S extends z.ZodMiniType>(schema: S, value: unknown): Checked<z.output<S>> {
  const parsed = schema.safeParse(value);
  if (parsed.success) return { ok: true, value: parsed.data };
  const issue = parsed.error.issues[0];
  const where = issue && issue.path.length ? issue.path.join('.') : '';
  return { ok: false, message: issue?.message && !issue.message.startsWith('Invalid') ? issue.message : `${where || 'The request'} is not of the expected shape.` };
}

/** Reads `value` as `schema` reads it; for the lenient schemas here that fails only for a missing required part. */
export function read<S extends z.ZodMiniType>(schema: S, value: unknown): z.output<S> | null {
  const parsed = schema.safeParse(value);
  return parsed.success ? parsed.data : null;
}
