import { Icon } from '../../components/Icon';
import type { AudioDevices } from './useAudioDevices';

/** Where the dock's microphone, speaker and echo removal are chosen. */
export function DevicePanel({ devices, onClose }: { devices: AudioDevices; onClose: () => void }) {
  const { inputs, outputs, speaker, micChoice, enhancedEcho } = devices;
  const outputList = outputs?.devices ?? [];
  const singleSpeaker = outputList.length === 1 ? outputList[0]!.name : 'System default';
  return (
    <div className="dock__panel" role="group" aria-labelledby="dock-devices-heading">
      <div className="dock__panel-head">
        <h2 id="dock-devices-heading">Audio devices</h2>
        <button type="button" className="icon-button icon-button--small" aria-label="Close" title="Close" onClick={onClose}>
          <Icon name="close" size={16} />
        </button>
      </div>
      <label className="dock__field">
        <span className="dock__field-label">Microphone (input)</span>
        <select className="select" value={micChoice} onChange={(e) => devices.chooseMic(e.target.value)}>
          <option value="">Automatic (best quality)</option>
          {(inputs?.devices ?? []).map((d) => (
            <option key={d.id} value={d.id}>
              {d.name}
            </option>
          ))}
        </select>
      </label>
      <p className="dock__note">
        Automatic uses your built-in mic for best clarity — Bluetooth headsets record at low telephone quality (16 kHz).
      </p>
      <label className="dock__field">
        <span className="dock__field-label">Speaker (output)</span>
        {outputList.length > 1 ? (
          <select className="select" value={speaker} onChange={(e) => devices.chooseSpeaker(e.target.value)}>
            {outputList.map((d) => (
              <option key={d.id} value={d.id}>
                {d.name}
              </option>
            ))}
          </select>
        ) : (
          <input className="input input--readonly" readOnly value={singleSpeaker} />
        )}
      </label>
      <label className="dock__switch">
        <input type="checkbox" role="switch" checked={enhancedEcho} onChange={(e) => devices.chooseEnhancedEcho(e.target.checked)} />
        <span className="dock__field-label">Enhanced echo removal</span>
      </label>
      <p className="dock__note">
        Removes the other side’s voice from your microphone more thoroughly once you stop; finishing takes a few seconds longer.
      </p>
    </div>
  );
}
