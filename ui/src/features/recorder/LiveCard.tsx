import { Icon } from '../../components/Icon';
import type { AudioDevice } from '../../lib/bridge';
import { SHORTCUTS } from '../../lib/shortcuts';
import { LevelMeter } from './LevelMeter';
import type { LevelFeed } from './levelFeed';
import { takeOf, type RecorderState, type Take } from './recorderMachine';
import { formatElapsed, micLabel, warningLines } from './recorderText';
import { useElapsed } from './useElapsed';

interface LiveCardProps {
  state: RecorderState;
  inputs: AudioDevice[] | null;
  levels: LevelFeed;
  onPause: () => void;
  onResume: () => void;
  onStop: () => void;
}

function statusLine(state: RecorderState): string {
  switch (state.name) {
    case 'recording':
      return 'Recording…';
    case 'paused':
      return 'Paused';
    case 'uploading':
      return state.step === 'storing' ? 'Summarizing…' : 'Uploading…';
    default:
      return 'Uploading…';
  }
}

/** Re-renders once a second on its own; the rest of the card does not. */
function ElapsedTime({ take }: { take: Take }) {
  return <span className="dock__timer">{formatElapsed(useElapsed(take) / 1000)}</span>;
}

/** The dock while a recording runs, is paused, or is being stopped and uploaded. */
export function LiveCard({ state, inputs, levels, onPause, onResume, onStop }: LiveCardProps) {
  const take = state.name === 'recording' || state.name === 'paused' ? takeOf(state) : null;
  const percent = state.name === 'uploading' && state.step === 'storing' ? state.percent : null;
  const warnings = take ? warningLines(take.warnings) : [];
  return (
    <div className="dock__live" data-state={state.name}>
      <div className="dock__live-row">
        <span className="dock__indicator" data-live={state.name === 'recording'} data-paused={state.name === 'paused'} aria-hidden="true">
          <Icon name={state.name === 'paused' ? 'pause' : 'record'} size={18} />
        </span>
        <div className="dock__live-text">
          <p className="dock__live-line" role="status">
            {statusLine(state)}
          </p>
          <p className="dock__live-sub">
            {take ? (
              <>
                <ElapsedTime take={take} />
                {' · '}
                {micLabel(take.micChoice, inputs, take.micName)}
              </>
            ) : percent !== null && percent < 100 ? (
              `${percent}% uploaded`
            ) : (
              'This can take a moment'
            )}
          </p>
          {take?.error && <p className="dock__live-error">{take.error}</p>}
        </div>
        {take ? (
          <div className="dock__live-actions">
            {state.name === 'paused' ? (
              <button type="button" className="button button--ghost" title={`Resume (${SHORTCUTS.pause.keys})`} aria-keyshortcuts={SHORTCUTS.pause.aria} onClick={onResume}>
                <Icon name="play" size={16} />
                <span className="dock__action-label">Resume</span>
              </button>
            ) : (
              <button type="button" className="button button--ghost" title={`Pause (${SHORTCUTS.pause.keys})`} aria-keyshortcuts={SHORTCUTS.pause.aria} onClick={onPause}>
                <Icon name="pause" size={16} />
                <span className="dock__action-label">Pause</span>
              </button>
            )}
            <button type="button" className="button button--stop" title={`Stop (${SHORTCUTS.record.keys})`} aria-keyshortcuts={SHORTCUTS.record.aria} onClick={onStop}>
              <span className="stop-square" aria-hidden="true" />
              Stop
            </button>
          </div>
        ) : (
          <span className="badge badge--working">Working</span>
        )}
      </div>
      {take && (
        <div className="dock__meters" data-paused={state.name === 'paused'}>
          <LevelMeter feed={levels} source="mic" label="Microphone" />
          <LevelMeter feed={levels} source="system" label="Computer" />
        </div>
      )}
      {/* Always there, so that a warning arriving is announced. */}
      <ul className="dock__warnings" aria-label="Recording warnings" aria-live="polite" hidden={warnings.length === 0}>
        {warnings.map((w) => (
          <li key={w.key} className="dock__warning">
            {w.text}
          </li>
        ))}
      </ul>
    </div>
  );
}
