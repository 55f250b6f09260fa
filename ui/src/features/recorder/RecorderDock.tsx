import type { Ref } from 'react';
import type { Go } from '../dashboard/navigation';

export interface RecorderHandle {
  start(): void;
}

export function RecorderDock(_props: { go: Go; ref?: Ref<RecorderHandle> }) {
  return null;
}
