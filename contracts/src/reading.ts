import { z } from 'zod';

// How the interface reads what another side sent: a field that is missing or of the wrong kind reads as
// its empty value instead of failing the whole reply, a list keeps the entries that parse, and only what
// a reply cannot do without (a meeting's id, say) is required. The sending side is held to the full shape
// by the types inferred from the same schemas.

export const text = z.string().catch('');
export const textOrNull = z.string().nullable().catch(null);
/** Text that is best left out when missing. */
export const optionalText = z.string().optional().catch(undefined);
export const flag = z.boolean().catch(false);
export const milliseconds = z.number().catch(0);
export const numberOrNull = z.number().nullable().catch(null);
/** A count or amount: anything but a finite number of at least zero reads as 0. */
export const amount = z.number().finite().nonnegative().catch(0);

/** A list of `item`s; entries that do not parse are left out, and anything but a list is an empty one. */
export function listOf<T extends z.ZodType>(item: T) {
  return z.array(item).catch((ctx) => (Array.isArray(ctx.value) ? ctx.value.flatMap((entry) => keep(item, entry)) : []));
}

function keep<T extends z.ZodType>(item: T, entry: unknown): Array<z.output<T>> {
  const parsed = item.safeParse(entry);
  return parsed.success ? [parsed.data] : [];
}

/** Names to amounts: entries that are not amounts read as 0, anything but an object as none. */
export const amounts = z.record(z.string(), amount).catch({});

export type Checked<T> = { ok: true; value: T } | { ok: false; message: string };

/** Checks `value` against `schema`: the value as the schema gives it, or the first problem's message. */
export function check<S extends z.ZodType>(schema: S, value: unknown): Checked<z.output<S>> {
  const parsed = schema.safeParse(value);
  if (parsed.success) return { ok: true, value: parsed.data };
  const issue = parsed.error.issues[0];
  const where = issue && issue.path.length ? issue.path.join('.') : '';
  return { ok: false, message: issue?.message && !issue.message.startsWith('Invalid') ? issue.message : `${where || 'The request'} is not of the expected shape.` };
}

/** Reads `value` as `schema` reads it; for the lenient schemas here that fails only for a missing required part. */
export function read<S extends z.ZodType>(schema: S, value: unknown): z.output<S> | null {
  const parsed = schema.safeParse(value);
  return parsed.success ? parsed.data : null;
}

export type { z };
