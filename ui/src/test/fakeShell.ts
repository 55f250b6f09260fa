import { vi } from 'vitest';
import type { LumraBridge } from '../lib/bridge';

export type Answer = (args: Record<string, unknown> | undefined) => unknown;

/** Installs a bridge global whose commands answer from `answers` (a thrown value rejects). */
export function installFakeShell(answers: Record<string, Answer> = {}) {
  const handlers: Record<string, Array<(payload: unknown) => void>> = {};
  const invoke = vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
    const answer = answers[cmd];
    if (!answer) throw `unknown command: ${cmd}`;
    return answer(args);
  });
  const bridge: LumraBridge = {
    invoke,
    listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
      (handlers[event] ??= []).push(handler);
      return () => {
        handlers[event] = (handlers[event] ?? []).filter((h) => h !== handler);
      };
    }),
  };
  window.__LUMRA_BRIDGE__ = bridge;
  return {
    invoke,
    emit: (event: string, payload: unknown) => [...(handlers[event] ?? [])].forEach((h) => h(payload)),
    /** How many handlers listen to `event` now. */
    listeners: (event: string) => (handlers[event] ?? []).length,
  };
}
