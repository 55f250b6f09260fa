// The recorder as the workspace shows it, for the feature's tests: the provider with the dock (and the
// header's controls) inside, on a fake desktop shell.
import { useImperativeHandle, type Ref } from 'react';
import type { Go } from '../../lib/navigation';
import { installFakeShell, type Answer } from '../../test/fakeShell';
import { HeaderRecorder } from './HeaderRecorder';
import { RecorderDock as DockView } from './RecorderDock';
import { RecorderProvider, useRecorder } from './RecorderProvider';
import type { KeptUploadRoute, Recorder, UploadRoute } from './useRecorderController';

export const INPUTS = '{"devices":[{"id":"mic-a","name":"Built-in Microphone"},{"id":"bt","name":"Headset"}],"default":"mic-a"}';
export const OUTPUTS = '{"devices":[{"id":"spk-a","name":"Speakers"},{"id":"spk-b","name":"HDMI"}],"default":"spk-a"}';

function Handle({ handle }: { handle?: Ref<Recorder> }) {
  const recorder = useRecorder();
  useImperativeHandle(handle, () => recorder, [recorder]);
  return null;
}

interface DockProps {
  go: Go;
  /** Receives the recorder, for the operations the shell calls (start, stop). */
  ref?: Ref<Recorder>;
  upload?: UploadRoute;
  uploadPending?: KeptUploadRoute;
  /** Also shows the header's controls, in a banner. */
  header?: boolean;
}

export function RecorderDock({ go, ref, upload, uploadPending, header = false }: DockProps) {
  return (
    <RecorderProvider go={go} upload={upload} uploadPending={uploadPending}>
      <Handle handle={ref} />
      {header && (
        <header>
          <HeaderRecorder />
        </header>
      )}
      <DockView />
    </RecorderProvider>
  );
}

/** A shell with two microphones and two speakers that records when asked. */
export function shell(extra: Record<string, Answer> = {}) {
  return installFakeShell({
    list_input_devices: () => INPUTS,
    list_output_devices: () => OUTPUTS,
    screen_recording_allowed: () => true,
    start_capture: () => '/tmp/lumra-1.wav',
    set_output_device: () => null,
    set_app_settings: (args) => args!.settings,
    ...extra,
  });
}
