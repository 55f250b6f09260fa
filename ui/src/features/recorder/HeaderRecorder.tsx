import { Icon } from '../../components/Icon';
import { SHORTCUTS } from '../../lib/shortcuts';
import { useRecorder } from './RecorderProvider';
import type { Take } from './recorderMachine';
import { formatElapsed } from './recorderText';
import { useElapsed } from './useElapsed';

/** Stop with the running time; the time re-renders this button alone. */
function StopButton({ take, onStop }: { take: Take; onStop: () => void }) {
  const seconds = useElapsed(take) / 1000;
  return (
    <button
      type="button"
      className="button button--stop header-recorder__stop"
      aria-label="Stop recording"
      title={`Stop recording (${SHORTCUTS.record.keys})`}
      aria-keyshortcuts={SHORTCUTS.record.aria}
      onClick={onStop}
    >
      <span className="stop-square" aria-hidden="true" />
      <span className="header-recorder__label">Stop</span>
      <span className="header-recorder__time">{formatElapsed(seconds)}</span>
    </button>
  );
}

/** The header's Record button; while a recording runs, Pause or Resume and Stop with the time. */
export function HeaderRecorder() {
  const recorder = useRecorder();
  const { state } = recorder;
  if (state.name === 'recording' || state.name === 'paused') {
    const paused = state.name === 'paused';
    const label = paused ? 'Resume recording' : 'Pause recording';
    return (
      <div className="header-recorder" data-paused={paused}>
        <button
          type="button"
          className="icon-button header-recorder__pause"
          aria-label={label}
          title={`${label} (${SHORTCUTS.pause.keys})`}
          aria-keyshortcuts={SHORTCUTS.pause.aria}
          onClick={paused ? recorder.resume : recorder.pause}
        >
          <Icon name={paused ? 'play' : 'pause'} size={18} />
        </button>
        <StopButton take={state.take} onStop={() => void recorder.stop()} />
      </div>
    );
  }
  return (
    <button
      type="button"
      className="button button--record"
      onClick={recorder.start}
      aria-label="Record"
      title={`Record (${SHORTCUTS.record.keys})`}
      aria-keyshortcuts={SHORTCUTS.record.aria}
    >
      <Icon name="record" size={18} />
      <span>Record</span>
    </button>
  );
}
