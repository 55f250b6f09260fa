import { useEffect, useState } from 'react';
import { isAbort } from './serviceClient';

// Stale replies never land. Give every piece of state that replies write (the open meeting, the
// list with its search and pages, one thread) its own LatestRequest, and start every request that
// writes it through that one object: starting a request aborts the one before, and only the newest
// may land. So a reply for meeting A never fills meeting B's view, an older search never overwrites
// a newer one, and a refresh and a page append of the same list cannot both land.
//
//   const detail = useLatestRequest();
//   const open = (id: string) =>
//     detail.run((signal) => api.get<MeetingReply>(apiPath`/api/meetings/${id}`, { signal }), {
//       done: (reply) => setDetail(reply),
//       failed: (err) => setError(errorText(err, 'Couldn’t load this meeting.')),
//     });
//
// Aborted requests reject with an abort error, which `run` swallows; with `start()` instead, check
// `ticket.isCurrent()` before writing state and let `errorText` turn the abort into no message.

export interface RequestTicket {
  readonly signal: AbortSignal;
  /** False once a newer request started, or the owner cancelled or went away. */
  isCurrent(): boolean;
}

export interface Landing<T> {
  done: (value: T) => void;
  /** Not called for aborts. */
  failed?: (err: unknown) => void;
  /** After `done` or `failed`, only while still current (e.g. to end a loading flag). */
  settled?: () => void;
}

export class LatestRequest {
  private controller: AbortController | null = null;
  private generation = 0;

  start(): RequestTicket {
    this.controller?.abort();
    const controller = new AbortController();
    this.controller = controller;
    const generation = ++this.generation;
    return {
      signal: controller.signal,
      isCurrent: () => generation === this.generation && !controller.signal.aborted,
    };
  }

  /** Aborts the request in flight, if any; nothing it started lands. */
  cancel(): void {
    this.controller?.abort();
    this.controller = null;
    this.generation += 1;
  }

  /** Starts `task` as the newest request and hands its outcome to `landing` only while it is current. */
  async run<T>(task: (signal: AbortSignal) => Promise<T>, landing: Landing<T>): Promise<void> {
    const ticket = this.start();
    try {
      const value = await task(ticket.signal);
      if (!ticket.isCurrent()) return;
      landing.done(value);
    } catch (err) {
      if (!ticket.isCurrent() || isAbort(err)) return;
      landing.failed?.(err);
    }
    if (ticket.isCurrent()) landing.settled?.();
  }
}

/** A LatestRequest owned by the component: whatever is in flight is cancelled when it unmounts. */
export function useLatestRequest(): LatestRequest {
  const [latest] = useState(() => new LatestRequest());
  useEffect(() => () => latest.cancel(), [latest]);
  return latest;
}
