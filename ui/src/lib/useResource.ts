import { useCallback, useEffect, useEffectEvent, useState } from 'react';
import { useLatestRequest } from './latest';

export interface Resource<T> {
  /** The last value loaded for the current key; undefined until one arrives. */
  data: T | undefined;
  /** The last load's failure (map it with `errorText`); null after a success. */
  error: unknown;
  loading: boolean;
  /** Loads the same key again; the current data stays shown meanwhile. */
  reload: () => void;
  /** Local edits (a ticked item, a removed row) until the next load. */
  setData: (update: (current: T | undefined) => T | undefined) => void;
}

interface State<T> {
  key: string | null;
  data: T | undefined;
  error: unknown;
  loading: boolean;
  round: number;
}

const fresh = <T,>(key: string | null, round = 0): State<T> => ({ key, data: undefined, error: null, loading: key !== null, round });

/**
 * Loads what `key` names (null: nothing) and reloads whenever the key changes. A new key drops the
 * old key's data at once and a reply for an older key or an older load never lands; a failure keeps
 * the last data.
 */
export function useResource<T>(key: string | null, load: (signal: AbortSignal) => Promise<T>): Resource<T> {
  const latest = useLatestRequest();
  const [state, setState] = useState<State<T>>(() => fresh<T>(key));
  if (state.key !== key) setState(fresh<T>(key, state.round));

  const start = useEffectEvent(() => {
    void latest.run(load, {
      done: (data) => setState((s) => ({ ...s, data, error: null, loading: false })),
      failed: (error) => setState((s) => ({ ...s, error, loading: false })),
    });
  });

  const { round } = state;
  useEffect(() => {
    if (key === null) {
      latest.cancel();
      return;
    }
    start();
  }, [key, round, latest]);

  const reload = useCallback(() => setState((s) => ({ ...s, loading: s.key !== null, round: s.round + 1 })), []);
  const setData = useCallback((update: (current: T | undefined) => T | undefined) => setState((s) => ({ ...s, data: update(s.data) })), []);

  return { data: state.data, error: state.error, loading: state.loading, reload, setData };
}
