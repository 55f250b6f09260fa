import { useCallback, useEffect, useState } from 'react';
import { chosenMicrophone } from '@lumra/contracts';
import { applyOutputDevice, isDesktopShell, loadInputDevices, loadOutputDevices, type DeviceList } from '../../lib/bridge';
import { getAppSettings, setAppSettings } from '../../lib/appSettings';
import { STORAGE_KEYS, localStore } from '../../lib/storage';

export interface AudioDevices {
  /** Null until the first listing has answered. */
  inputs: DeviceList | null;
  outputs: DeviceList | null;
  speaker: string;
  /** The chosen microphone's id; empty for the automatic choice. Read again at every start. */
  micChoice: string;
  enhancedEcho: boolean;
  refresh(): void;
  chooseMic(id: string): void;
  chooseSpeaker(id: string): void;
  chooseEnhancedEcho(on: boolean): void;
}

function keepLocally(micDevice: string, enhancedEcho: boolean): void {
  if (micDevice) localStore.set(STORAGE_KEYS.micDevice, micDevice);
  else localStore.remove(STORAGE_KEYS.micDevice);
  if (enhancedEcho) localStore.set(STORAGE_KEYS.enhancedEcho, '1');
  else localStore.remove(STORAGE_KEYS.enhancedEcho);
}

/** Inside the desktop app the choice is also an app setting: recordings started without the page use it. */
function shareChoice(micDevice: string, enhancedEcho: boolean): void {
  if (!isDesktopShell()) return;
  setAppSettings({ recordSources: { system: true, microphone: true, micDevice: chosenMicrophone(micDevice), enhancedEchoCancel: enhancedEcho } }).catch(
    (err: unknown) => console.warn('The recorder’s choice of sources could not be saved for the desktop:', err),
  );
}

/**
 * The dock's device choices. The microphone and the echo switch are kept in local storage and, inside the
 * desktop app, in its settings (which win there: they also serve recordings the page did not start). The
 * speaker is the system's default output.
 */
export function useAudioDevices(): AudioDevices {
  const inShell = isDesktopShell();
  const [inputs, setInputs] = useState<DeviceList | null>(null);
  const [outputs, setOutputs] = useState<DeviceList | null>(null);
  const [speaker, setSpeaker] = useState('');
  const [micChoice, setMicChoice] = useState(() => localStore.get(STORAGE_KEYS.micDevice) ?? '');
  const [enhancedEcho, setEnhancedEcho] = useState(() => localStore.get(STORAGE_KEYS.enhancedEcho) === '1');

  const refresh = useCallback(async () => {
    const [inList, outList] = await Promise.all([loadInputDevices(), loadOutputDevices()]);
    setInputs(inList);
    setOutputs(outList);
    setSpeaker(outList.default);
  }, []);

  useEffect(() => {
    if (inShell) void refresh();
  }, [inShell, refresh]);

  useEffect(() => {
    if (!inShell) return;
    let live = true;
    getAppSettings().then(
      (settings) => {
        if (!live || !settings) return;
        const { micDevice, enhancedEchoCancel } = settings.recordSources;
        const localMic = localStore.get(STORAGE_KEYS.micDevice) ?? '';
        const localEcho = localStore.get(STORAGE_KEYS.enhancedEcho) === '1';
        if (micDevice === null && !enhancedEchoCancel) {
          // Settings never written: a choice made before they existed moves there.
          if (localMic || localEcho) shareChoice(localMic, localEcho);
          return;
        }
        keepLocally(micDevice ?? '', enhancedEchoCancel);
        setMicChoice(micDevice ?? '');
        setEnhancedEcho(enhancedEchoCancel);
      },
      () => undefined, // the local choice stays in force
    );
    return () => {
      live = false;
    };
  }, [inShell]);

  return {
    inputs,
    outputs,
    speaker,
    micChoice,
    enhancedEcho,
    refresh: () => void refresh(),
    chooseMic: (id) => {
      setMicChoice(id);
      keepLocally(id, enhancedEcho);
      shareChoice(id, enhancedEcho);
    },
    chooseSpeaker: (id) => {
      setSpeaker(id);
      applyOutputDevice(id).catch(() => undefined);
    },
    chooseEnhancedEcho: (on) => {
      setEnhancedEcho(on);
      keepLocally(micChoice, on);
      shareChoice(micChoice, on);
    },
  };
}
