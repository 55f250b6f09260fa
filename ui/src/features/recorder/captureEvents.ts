import type { bridge as wire } from '@lumra/contracts';
import type { CaptureWarning } from './recorderMachine';

// The backend's live capture events (docs/capture-events.md), read defensively: a payload of the wrong
// shape is dropped rather than breaking the dock.

export const CAPTURE_EVENTS = {
  level: 'capture://level',
  warning: 'capture://warning',
  state: 'capture://state',
  ended: 'capture://ended',
} as const;

export type LevelSource = wire.LevelSource;

/** dBFS of the last ~100 ms of one source. */
export type Level = wire.CaptureLevel;

export interface CaptureStateChange {
  state: wire.CaptureStatePayload['state'];
  path: string | null;
  pausedMs: number | undefined;
}

export interface CaptureEnded {
  path: string | null;
  how: wire.CaptureEndedPayload['how'];
  message: string;
}

function record(payload: unknown): Record<string, unknown> | null {
  return payload && typeof payload === 'object' && !Array.isArray(payload) ? (payload as Record<string, unknown>) : null;
}

const isSource = (value: unknown): value is LevelSource => value === 'mic' || value === 'system';
const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const text = (value: unknown): string | null => (typeof value === 'string' && value ? value : null);

export function readLevel(payload: unknown): Level | null {
  const p = record(payload);
  if (!p || !isSource(p.source) || !finite(p.peak)) return null;
  return { source: p.source, peak: p.peak, rms: finite(p.rms) ? p.rms : p.peak };
}

/** The warnings the dock puts in words; the others (`other`, unknown codes) are for the log. */
export function readWarning(payload: unknown): CaptureWarning | null {
  const p = record(payload);
  if (!p) return null;
  switch (p.code) {
    case 'silent':
    case 'sound':
      return isSource(p.source) ? { code: p.code, source: p.source } : null;
    case 'fallback': {
      const name = text(record(p.device)?.name);
      return isSource(p.source) && name ? { code: 'fallback', source: p.source, name } : null;
    }
    case 'disk-low':
      return finite(p.minutesLeft) ? { code: 'disk-low', minutesLeft: Math.max(0, Math.floor(p.minutesLeft)) } : null;
    case 'disk-full':
      return { code: 'disk-full' };
    default:
      return null;
  }
}

export function readStateChange(payload: unknown): CaptureStateChange | null {
  const p = record(payload);
  if (!p || (p.state !== 'recording' && p.state !== 'paused' && p.state !== 'stopping')) return null;
  return { state: p.state, path: text(p.path), pausedMs: finite(p.pausedMs) && p.pausedMs >= 0 ? p.pausedMs : undefined };
}

export function readEnded(payload: unknown): CaptureEnded | null {
  const p = record(payload);
  if (!p || (p.how !== 'finished' && p.how !== 'recovered' && p.how !== 'failed' && p.how !== 'died')) return null;
  return { path: text(p.path), how: p.how, message: typeof p.message === 'string' ? p.message : '' };
}
