import { NetworkError, ServiceError, isAbort } from './serviceClient';

export interface ErrorTexts {
  /** Shown when the service could not be reached; the fallback when not given. */
  network?: string;
}

/**
 * The sentence a screen shows for a failure, in this order: nothing for an abort (the request was
 * superseded or its screen has gone); the service's own `error` text; the screen's network text; a
 * desktop backend error, which arrives as a plain string ("Already recording"); an error's message
 * (libraries such as the blob upload report this way); else the screen's fallback.
 */
export function errorText(err: unknown, fallback: string, texts: ErrorTexts = {}): string {
  if (isAbort(err)) return '';
  if (err instanceof ServiceError) return err.serviceText ?? fallback;
  if (err instanceof NetworkError) return texts.network ?? fallback;
  if (typeof err === 'string') return err.trim() ? err : fallback;
  const message = err && typeof err === 'object' ? (err as { message?: unknown }).message : undefined;
  return typeof message === 'string' && message.trim() ? message : fallback;
}
