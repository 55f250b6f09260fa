/** The reply's JSON; a non-success status throws the service's `error` text or a generic one. */
export async function readJsonOrThrow<T = Record<string, unknown>>(response: Response): Promise<T> {
  let body: Record<string, unknown> = {};
  try {
    const parsed: unknown = await response.json();
    if (parsed && typeof parsed === 'object') body = parsed as Record<string, unknown>;
  } catch {
    body = {};
  }
  if (!response.ok) {
    const message = typeof body.error === 'string' && body.error ? body.error : `Request failed (${response.status})`;
    throw new Error(message);
  }
  return body as T;
}

/** A failure's `message` when it has one (a backend error string has none), else `fallback`. */
export function messageOf(err: unknown, fallback: string): string {
  if (err && typeof err === 'object' && 'message' in err) {
    const message = (err as { message: unknown }).message;
    if (typeof message === 'string' && message) return message;
  }
  return fallback;
}
