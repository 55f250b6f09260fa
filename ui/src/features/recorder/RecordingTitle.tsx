import { useEffect } from 'react';
import { useRecorder } from './RecorderProvider';
import { recordingTitle } from './recorderText';
import { useElapsed } from './useElapsed';
import { takeOf } from './recorderMachine';

const APP_TITLE = 'Lumra';

/** Keeps the page's title (the window's, inside the desktop app) saying that a recording runs, and for how long. */
export function RecordingTitle() {
  const { state } = useRecorder();
  const take = state.name === 'stopping' ? null : takeOf(state);
  const elapsed = useElapsed(take);
  const title = take ? recordingTitle(state.name === 'paused', elapsed / 1000) : APP_TITLE;
  useEffect(() => {
    document.title = title;
  }, [title]);
  useEffect(
    () => () => {
      document.title = APP_TITLE;
    },
    [],
  );
  return null;
}
