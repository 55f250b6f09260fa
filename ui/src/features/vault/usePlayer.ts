import { useCallback, useMemo, useRef, useState } from 'react';

// One player per detail view. The transcript, chapters and key moments drive it through these
// operations; the AudioPlayer binds the media element and reports what it does.

export const SPEEDS = [1, 1.25, 1.5, 2] as const;

export interface PlayerState {
  playing: boolean;
  /** Seconds. */
  position: number;
  /** The media's duration when finite, else 0. */
  duration: number;
  rate: number;
  ready: boolean;
  /** Playing was asked for but the media waits for data. */
  buffering: boolean;
  error: boolean;
}

export interface Player {
  state: PlayerState;
  mediaRef: React.RefObject<HTMLAudioElement | null>;
  toggle: () => void;
  seek: (seconds: number) => void;
  playRange: (startMs: number, endMs: number) => void;
  setRate: (rate: number) => void;
  /** For the media element's events. */
  report: (change: Partial<PlayerState>) => void;
  /** Called on every time update: pauses at a play range's end. */
  onTime: (seconds: number) => void;
}

const INITIAL: PlayerState = { playing: false, position: 0, duration: 0, rate: 1, ready: false, buffering: false, error: false };

export function usePlayer(): Player {
  const [state, setState] = useState(INITIAL);
  const mediaRef = useRef<HTMLAudioElement | null>(null);
  const stopAt = useRef<number | null>(null);

  const report = useCallback((change: Partial<PlayerState>) => setState((s) => ({ ...s, ...change })), []);
  const play = useCallback(() => {
    const media = mediaRef.current;
    if (!media) return;
    media.play().catch(() => report({ error: true, playing: false }));
  }, [report]);

  const seek = useCallback(
    (seconds: number) => {
      stopAt.current = null;
      const position = Math.max(0, seconds);
      if (mediaRef.current) mediaRef.current.currentTime = position;
      report({ position });
    },
    [report],
  );

  return useMemo<Player>(
    () => ({
      state,
      mediaRef,
      report,
      seek,
      toggle: () => {
        stopAt.current = null;
        const media = mediaRef.current;
        if (!media) return;
        if (media.paused) play();
        else media.pause();
      },
      playRange: (startMs, endMs) => {
        seek(startMs / 1000);
        stopAt.current = endMs / 1000;
        play();
      },
      setRate: (rate) => {
        if (mediaRef.current) mediaRef.current.playbackRate = rate;
        report({ rate });
      },
      onTime: (seconds) => {
        if (stopAt.current !== null && seconds >= stopAt.current) {
          stopAt.current = null;
          mediaRef.current?.pause();
        }
        report({ position: seconds });
      },
    }),
    [state, report, seek, play],
  );
}

/** The transcript line being played: the last one starting at or before the position; -1 before the first. */
export function playingLine(starts: number[], positionMs: number): number {
  let found = -1;
  for (let i = 0; i < starts.length; i += 1) if (starts[i]! <= positionMs) found = i;
  return found;
}
