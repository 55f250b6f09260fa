import { useEffect, useRef, useState } from 'react';
import { Icon } from '../../components/Icon';
import { isDesktopShell } from '../../lib/bridge';
import { SHORTCUTS } from '../../lib/shortcuts';
import { DevicePanel } from './DevicePanel';
import { LiveCard } from './LiveCard';
import { PendingRecordings } from './PendingRecordings';
import { useRecorder } from './RecorderProvider';
import { atRest, restError, restNotice } from './recorderMachine';
import { badgeCut, micLabel } from './recorderText';
import { useAudioDevices } from './useAudioDevices';
import './recorder.css';

/** The floating recorder card. It draws the workspace's recorder; the recorder's state lives in RecorderProvider. */
export function RecorderDock() {
  const recorder = useRecorder();
  const devices = useAudioDevices();
  const [panelOpen, setPanelOpen] = useState(false);
  const dock = useRef<HTMLElement>(null);
  const { state } = recorder;
  const resting = atRest(state) || state.name === 'starting';
  // A start closes the panel; it stays closed when the recorder comes to rest again.
  if (panelOpen && !(state.name === 'idle' || state.name === 'done' || state.name === 'failed')) setPanelOpen(false);

  useEffect(() => {
    if (!panelOpen) return;
    const onPointer = (event: MouseEvent) => {
      if (dock.current && !dock.current.contains(event.target as Node)) setPanelOpen(false);
    };
    document.addEventListener('mousedown', onPointer);
    return () => document.removeEventListener('mousedown', onPointer);
  }, [panelOpen]);

  if (!isDesktopShell()) return null;

  const togglePanel = () => {
    if (!panelOpen) devices.refresh();
    setPanelOpen(!panelOpen);
  };
  const error = restError(state);
  const notice = restNotice(state);

  return (
    <section className="dock" ref={dock} aria-label="Recorder" data-state={state.name}>
      {panelOpen && <DevicePanel devices={devices} onClose={() => setPanelOpen(false)} />}

      {state.name === 'blocked' && (
        <div className="dock__notice" role="alert">
          <h2>Screen Recording permission needed</h2>
          <p>Enable Lumra in System Settings ▸ Privacy &amp; Security ▸ Screen Recording, then try again.</p>
          <button type="button" className="button button--ghost" onClick={recorder.dismiss}>
            Dismiss
          </button>
        </div>
      )}

      {!resting && (
        <LiveCard
          state={state}
          inputs={devices.inputs?.devices ?? null}
          levels={recorder.levels}
          onPause={recorder.pause}
          onResume={recorder.resume}
          onStop={() => void recorder.stop()}
        />
      )}

      {resting && <PendingRecordings recordings={recorder.pending} onUpload={recorder.uploadKept} onDiscard={recorder.discardKept} />}

      {resting && state.name !== 'blocked' && (
        <div className="dock__bar">
          {error && (
            <span className="badge badge--error" title={error}>
              {badgeCut(error)}
            </span>
          )}
          {notice && (
            <span className="badge badge--notice" role="status" title={notice}>
              {badgeCut(notice)}
            </span>
          )}
          <button type="button" className="dock__devices" title="Audio devices" aria-expanded={panelOpen} onClick={togglePanel}>
            <Icon name="settings" size={16} />
            <span>{micLabel(devices.micChoice, devices.inputs?.devices ?? null)}</span>
          </button>
          <button
            type="button"
            className="button button--record"
            title={`Record (${SHORTCUTS.record.keys})`}
            aria-keyshortcuts={SHORTCUTS.record.aria}
            disabled={state.name === 'starting'}
            onClick={recorder.start}
          >
            <Icon name="record" size={18} />
            Record
          </button>
        </div>
      )}
    </section>
  );
}
