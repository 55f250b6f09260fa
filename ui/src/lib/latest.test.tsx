import { act, render, renderHook, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LatestRequest } from './latest';
import { usePolling } from './usePolling';
import { useResource } from './useResource';

/** A promise the test settles by hand, so replies can arrive in any order. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (err: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** A request that answers only when told, and rejects as fetch does when its signal aborts. */
function pending<T>() {
  const d = deferred<T>();
  const task = (signal: AbortSignal) => {
    signal.addEventListener('abort', () => d.reject(new DOMException('aborted', 'AbortError')));
    return d.promise;
  };
  return { ...d, task };
}

describe('LatestRequest', () => {
  it('a newer request aborts the older one, whose late reply never lands', async () => {
    const latest = new LatestRequest();
    const landed: string[] = [];
    const failed = vi.fn();
    const older = deferred<string>();
    const newer = deferred<string>();
    const signals: AbortSignal[] = [];
    const first = latest.run((s) => (signals.push(s), older.promise), { done: (v) => landed.push(v), failed });
    const second = latest.run((s) => (signals.push(s), newer.promise), { done: (v) => landed.push(v), failed });
    expect(signals[0]!.aborted).toBe(true);
    expect(signals[1]!.aborted).toBe(false);
    newer.resolve('search "budget"');
    older.resolve('search "bud"'); // a slow server answers the older search last
    await Promise.all([first, second]);
    expect(landed).toEqual(['search "budget"']);
    expect(failed).not.toHaveBeenCalled();
  });

  it.each([
    ['a failure of a superseded request is not reported', true, new Error('boom'), 0],
    ['an abort of the current request is not reported', false, new DOMException('aborted', 'AbortError'), 0],
    ['a failure of the current request is reported', false, new Error('boom'), 1],
  ])('%s', async (_label, superseded, error, reports) => {
    const latest = new LatestRequest();
    const failed = vi.fn();
    const settled = vi.fn();
    const run = latest.run(() => Promise.reject(error), { done: vi.fn(), failed, settled });
    if (superseded) latest.start();
    await run;
    expect(failed).toHaveBeenCalledTimes(reports);
    expect(settled).toHaveBeenCalledTimes(reports);
  });

  it('cancel aborts the request in flight and nothing it started lands', async () => {
    const latest = new LatestRequest();
    const done = vi.fn();
    const reply = deferred<string>();
    let signal: AbortSignal | undefined;
    const run = latest.run((s) => ((signal = s), reply.promise), { done });
    latest.cancel();
    reply.resolve('late');
    await run;
    expect(signal!.aborted).toBe(true);
    expect(done).not.toHaveBeenCalled();
  });

  it('a ticket stops being current once a newer one starts', () => {
    const latest = new LatestRequest();
    const a = latest.start();
    expect(a.isCurrent()).toBe(true);
    const b = latest.start();
    expect([a.isCurrent(), b.isCurrent(), a.signal.aborted]).toEqual([false, true, true]);
  });
});

describe('useResource', () => {
  function Meeting({ id, load }: { id: string | null; load: (id: string, signal: AbortSignal) => Promise<string> }) {
    const { data, error, loading, reload } = useResource(id, (signal) => load(id!, signal));
    return (
      <div>
        <p>{loading ? 'loading' : 'idle'}</p>
        <p>{`shown: ${data ?? '-'}`}</p>
        <p>{error ? 'failed' : 'ok'}</p>
        <button onClick={reload}>reload</button>
      </div>
    );
  }

  it('a reply for meeting A never fills meeting B’s view', async () => {
    const replies = new Map<string, ReturnType<typeof pending<string>>>();
    const load = (id: string, signal: AbortSignal) => {
      const reply = pending<string>();
      replies.set(id, reply);
      return reply.task(signal);
    };
    const { rerender } = render(<Meeting id="A" load={load} />);
    rerender(<Meeting id="B" load={load} />);
    await act(async () => replies.get('A')!.resolve('detail of A'));
    expect(screen.getByText('shown: -')).toBeInTheDocument();
    await act(async () => replies.get('B')!.resolve('detail of B'));
    expect(screen.getByText('shown: detail of B')).toBeInTheDocument();
    expect(screen.getByText('idle')).toBeInTheDocument();
  });

  it('a failed reload keeps the last data; a new key drops it at once', async () => {
    let next: ReturnType<typeof pending<string>> = pending<string>();
    const load = (_id: string, signal: AbortSignal) => next.task(signal);
    const { rerender } = render(<Meeting id="A" load={load} />);
    await act(async () => next.resolve('first list'));
    next = pending<string>();
    act(() => screen.getByRole('button', { name: 'reload' }).click());
    expect(screen.getByText('loading')).toBeInTheDocument();
    expect(screen.getByText('shown: first list')).toBeInTheDocument();
    await act(async () => next.reject(new Error('offline')));
    expect(screen.getByText('shown: first list')).toBeInTheDocument();
    expect(screen.getByText('failed')).toBeInTheDocument();
    next = pending<string>();
    rerender(<Meeting id="B" load={load} />);
    expect(screen.getByText('shown: -')).toBeInTheDocument();
    expect(screen.getByText('ok')).toBeInTheDocument();
  });

  it('unmounting aborts the load in flight; a null key loads nothing', () => {
    const signals: AbortSignal[] = [];
    const load = (_id: string, signal: AbortSignal) => (signals.push(signal), new Promise<string>(() => undefined));
    const { unmount } = render(<Meeting id="A" load={load} />);
    unmount();
    expect(signals.length).toBeGreaterThan(0);
    expect(signals.every((s) => s.aborted)).toBe(true);
    render(<Meeting id={null} load={load} />);
    expect(screen.getByText('idle')).toBeInTheDocument();
  });
});

describe('usePolling', () => {
  let hidden = false;
  const visibility = () => vi.spyOn(document, 'visibilityState', 'get');
  const setHidden = (value: boolean) => {
    hidden = value;
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
  };

  afterEach(() => {
    vi.useRealTimers();
    hidden = false;
  });

  it('ticks while the page is visible and pauses while it is hidden', () => {
    visibility().mockImplementation(() => (hidden ? 'hidden' : 'visible'));
    vi.useFakeTimers();
    const tick = vi.fn();
    renderHook(() => usePolling(tick, 15_000));
    act(() => vi.advanceTimersByTime(30_000));
    expect(tick).toHaveBeenCalledTimes(2);
    setHidden(true);
    act(() => vi.advanceTimersByTime(60_000));
    expect(tick).toHaveBeenCalledTimes(2);
    setHidden(false);
    act(() => vi.advanceTimersByTime(14_999));
    expect(tick).toHaveBeenCalledTimes(2);
    act(() => vi.advanceTimersByTime(1));
    expect(tick).toHaveBeenCalledTimes(3);
  });

  it('does nothing while disabled and stops on unmount', () => {
    visibility().mockImplementation(() => 'visible');
    vi.useFakeTimers();
    const tick = vi.fn();
    const { rerender, unmount } = renderHook(({ on }) => usePolling(tick, 1000, on), { initialProps: { on: false } });
    act(() => vi.advanceTimersByTime(5000));
    expect(tick).not.toHaveBeenCalled();
    rerender({ on: true });
    act(() => vi.advanceTimersByTime(1000));
    expect(tick).toHaveBeenCalledTimes(1);
    unmount();
    act(() => vi.advanceTimersByTime(5000));
    expect(tick).toHaveBeenCalledTimes(1);
  });
});
