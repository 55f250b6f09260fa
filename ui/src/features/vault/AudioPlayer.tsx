import { useEffect, useState } from 'react';
import { Icon } from '../../components/Icon';
import { isAbort, serviceFetch } from '../../lib/serviceClient';
import { recordingFileName } from './exports';
import { SPEEDS, type Player } from './usePlayer';

interface AudioPlayerProps {
  /** The service path of the recording, e.g. /api/meetings/{id}/audio. */
  path: string;
  player: Player;
  fallbackSeconds: number | null;
  downloadName: string | null;
}

const BARS = Array.from({ length: 48 }, (_, i) => 28 + Math.round(60 * Math.abs(Math.sin(1.7 * i) * Math.cos(0.6 * i))));

/** "1:02:03" from an hour on, else "2:05" (minutes unpadded). */
export function playerClock(seconds: number): string {
  const total = Math.max(0, Math.floor(seconds));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

interface Audio {
  url: string;
  type: string;
}

/**
 * The media element never points at the service: the recording is fetched with the session's
 * token and played from an object address, released when the path changes or the player goes.
 * A long recording is hundreds of megabytes, so the player says while it is loading.
 */
function useRecording(path: string): { audio: Audio | null; loading: boolean; failed: boolean; retry: () => void } {
  const [audio, setAudio] = useState<Audio | null>(null);
  const [loading, setLoading] = useState(true);
  const [failed, setFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    const controller = new AbortController();
    let url: string | null = null;
    setAudio(null);
    setLoading(true);
    setFailed(false);
    serviceFetch(path, { signal: controller.signal })
      .then(async (response) => {
        if (!response.ok) throw new Error(`audio ${response.status}`);
        const blob = await response.blob();
        url = URL.createObjectURL(blob);
        setAudio({ url, type: response.headers.get('content-type') ?? blob.type });
      })
      .catch((err: unknown) => {
        if (isAbort(err)) return;
        setAudio(null);
        setFailed(true);
      })
      .finally(() => {
        if (!controller.signal.aborted) setLoading(false);
      });
    return () => {
      controller.abort();
      if (url) URL.revokeObjectURL(url);
    };
  }, [path, attempt]);
  return { audio, loading, failed, retry: () => setAttempt((n) => n + 1) };
}

export function AudioPlayer({ path, player, fallbackSeconds, downloadName }: AudioPlayerProps) {
  const { audio, loading, failed, retry } = useRecording(path);
  const { state, mediaRef, report } = player;
  const duration = state.duration || fallbackSeconds || 0;
  const played = duration > 0 ? Math.min(1, state.position / duration) : 0;
  const lit = Math.round(BARS.length * played);

  useEffect(() => {
    report({ ready: false, playing: false, duration: 0 });
  }, [audio, report]);

  if (state.error) {
    return (
      <p className="player__error" role="alert">
        Recording couldn’t be loaded. Try reloading the page.
      </p>
    );
  }
  if (failed) {
    return (
      <p className="player__error" role="alert">
        Couldn’t download the recording.{' '}
        <button type="button" className="link-button" onClick={retry}>
          Try again
        </button>
      </p>
    );
  }
  const nextRate = SPEEDS[(SPEEDS.indexOf(state.rate as (typeof SPEEDS)[number]) + 1) % SPEEDS.length]!;

  return (
    <div className="player" aria-busy={loading}>
      {audio && (
        <audio
          ref={mediaRef}
          src={audio.url}
          // The whole file is already here: the media can get ready to play before Play is pressed.
          preload="auto"
          onLoadedMetadata={(e) => {
            // A position chosen before the recording arrived (a line, a chapter) still applies.
            e.currentTarget.playbackRate = state.rate;
            if (state.position > 0) e.currentTarget.currentTime = state.position;
            const d = e.currentTarget.duration;
            report({ duration: Number.isFinite(d) ? d : 0 });
          }}
          onDurationChange={(e) => {
            const d = e.currentTarget.duration;
            if (Number.isFinite(d)) report({ duration: d });
          }}
          onCanPlay={() => report({ ready: true })}
          onPlay={() => report({ playing: true })}
          onPlaying={() => report({ buffering: false })}
          onWaiting={() => report({ buffering: true })}
          onPause={() => report({ playing: false, buffering: false })}
          onEnded={() => report({ playing: false, buffering: false })}
          onTimeUpdate={(e) => player.onTime(e.currentTarget.currentTime)}
          onError={() => report({ error: true, playing: false })}
        />
      )}
      <button type="button" className="player__play" disabled={!audio} aria-label={state.playing ? 'Pause recording' : 'Play recording'} onClick={player.toggle}>
        <Icon name={state.playing ? 'pause' : 'play'} size={18} />
      </button>
      <span className="player__time">{playerClock(state.position)}</span>
      <div className="player__wave">
        <div className="player__bars" aria-hidden="true">
          {BARS.map((height, i) => (
            <span key={i} style={{ height: `${height}%` }} data-played={i < lit} />
          ))}
        </div>
        <input
          type="range"
          aria-label="Seek recording"
          min={0}
          max={duration || 0}
          step={0.1}
          value={Math.min(state.position, duration || 0)}
          disabled={!duration || !audio}
          onChange={(e) => player.seek(Number(e.target.value))}
        />
      </div>
      <span className="player__time">{duration ? playerClock(duration) : '--:--'}</span>
      <button type="button" className="player__speed" title="Playback speed" onClick={() => player.setRate(nextRate)}>
        <span className="visually-hidden">Playback speed </span>
        {state.rate}×
      </button>
      {state.buffering && (
        <span className="player__loading" role="status">
          Buffering…
        </span>
      )}
      {audio ? (
        <a className="player__download" href={audio.url} download={recordingFileName(downloadName, audio.type)} aria-label="Download recording" title="Download recording">
          <Icon name="download" size={18} />
        </a>
      ) : (
        loading && (
          <span className="player__loading" role="status">
            Loading recording…
          </span>
        )
      )}
    </div>
  );
}
