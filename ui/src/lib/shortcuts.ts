import { useEffectEvent, useLayoutEffect } from 'react';

// The interface's keyboard shortcuts: one table for the handler, the shortcuts dialog and the hints on
// buttons and menus.

export interface Shortcut {
  /** As the user reads it. */
  keys: string;
  /** For `aria-keyshortcuts`. */
  aria: string;
  description: string;
}

export const SHORTCUTS = {
  record: { keys: 'Ctrl+R', aria: 'Control+R', description: 'Start or stop recording' },
  pause: { keys: 'Ctrl+Shift+P', aria: 'Control+Shift+P', description: 'Pause or resume the recording' },
  search: { keys: 'Ctrl+K', aria: 'Control+K', description: 'Search meetings' },
  settings: { keys: 'Ctrl+,', aria: 'Control+,', description: 'Open settings' },
  help: { keys: 'F1 or ?', aria: 'F1 Shift+?', description: 'Show keyboard shortcuts' },
} as const satisfies Record<string, Shortcut>;

export type ShortcutId = keyof typeof SHORTCUTS;

const TEXT_INPUT_TYPES = new Set(['text', 'search', 'email', 'password', 'tel', 'url', 'number', 'date', 'time', 'datetime-local', 'month', 'week']);

/** True where a plain key types text (or picks an option): shortcuts without Ctrl stay out of there. */
function takesText(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  return target instanceof HTMLInputElement && TEXT_INPUT_TYPES.has(target.type);
}

/** The shortcut a key press means, if any. */
export function shortcutOf(event: KeyboardEvent): ShortcutId | null {
  if (event.defaultPrevented || event.isComposing || event.altKey || event.metaKey) return null;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  if (event.ctrlKey) {
    if (event.repeat) return null;
    if (key === 'r' && !event.shiftKey) return 'record';
    if (key === 'p' && event.shiftKey) return 'pause';
    // In rich text Ctrl+K is the editor's (a link).
    if (key === 'k' && !event.shiftKey && !(event.target instanceof HTMLElement && event.target.isContentEditable)) return 'search';
    if (key === ',' && !event.shiftKey) return 'settings';
    return null;
  }
  if (key === 'F1') return 'help';
  if (key === '?' && !takesText(event.target)) return 'help';
  return null;
}

/** Runs the handler of each shortcut pressed anywhere in the page, except while a modal dialog is open. */
export function useShortcuts(handlers: Partial<Record<ShortcutId, () => void>>): void {
  const onKey = useEffectEvent((event: KeyboardEvent) => {
    const id = shortcutOf(event);
    if (!id) return;
    const handler = handlers[id];
    if (!handler || document.querySelector('[aria-modal="true"], dialog[open]')) return;
    event.preventDefault();
    handler();
  });
  // Before paint: a key pressed as soon as the workspace shows already counts.
  useLayoutEffect(() => {
    const listener = (event: KeyboardEvent) => onKey(event);
    window.addEventListener('keydown', listener);
    return () => window.removeEventListener('keydown', listener);
  }, []);
}
