import { createContext, useContext, type ReactNode } from 'react';
import { RecordingTitle } from './RecordingTitle';
import { useRecorderController, type Recorder, type RecorderOptions } from './useRecorderController';

const RecorderContext = createContext<Recorder | null>(null);

/** Holds the one recorder of the workspace; the dock, the header's controls and the window title read it. */
export function RecorderProvider({ children, ...options }: RecorderOptions & { children: ReactNode }) {
  const recorder = useRecorderController(options);
  return (
    <RecorderContext value={recorder}>
      <RecordingTitle />
      {children}
    </RecorderContext>
  );
}

export function useRecorder(): Recorder {
  const recorder = useContext(RecorderContext);
  if (!recorder) throw new Error('useRecorder needs a RecorderProvider above it');
  return recorder;
}
