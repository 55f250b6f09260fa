import { fireEvent, render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { shortcutOf, useShortcuts, type ShortcutId } from './shortcuts';

function pressOn(target: HTMLElement, init: KeyboardEventInit): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  Object.defineProperty(event, 'target', { value: target });
  return event;
}

function fieldOf(html: string): HTMLElement {
  document.body.innerHTML = html;
  return document.body.firstElementChild as HTMLElement;
}

describe('shortcutOf', () => {
  const cases: Array<[string, string, KeyboardEventInit, ShortcutId | null]> = [
    ['Ctrl+R', '<div></div>', { key: 'r', ctrlKey: true }, 'record'],
    ['Ctrl+R held down', '<div></div>', { key: 'r', ctrlKey: true, repeat: true }, null],
    ['Ctrl+R in a text field', '<input type="text">', { key: 'r', ctrlKey: true }, 'record'],
    ['Ctrl+Shift+R', '<div></div>', { key: 'R', ctrlKey: true, shiftKey: true }, null],
    ['Ctrl+Shift+P', '<div></div>', { key: 'P', ctrlKey: true, shiftKey: true }, 'pause'],
    ['Ctrl+P (printing)', '<div></div>', { key: 'p', ctrlKey: true }, null],
    ['Ctrl+K', '<textarea></textarea>', { key: 'k', ctrlKey: true }, 'search'],
    ['Ctrl+K in rich text (its link)', '<div contenteditable="true"></div>', { key: 'k', ctrlKey: true }, null],
    ['Ctrl+,', '<div></div>', { key: ',', ctrlKey: true }, 'settings'],
    ['F1 in a text field', '<input type="search">', { key: 'F1' }, 'help'],
    ['?', '<button></button>', { key: '?', shiftKey: true }, 'help'],
    ['? typed in a text field', '<input type="text">', { key: '?', shiftKey: true }, null],
    ['? typed in a text area', '<textarea></textarea>', { key: '?', shiftKey: true }, null],
    ['? typed in rich text', '<div contenteditable="true"></div>', { key: '?', shiftKey: true }, null],
    ['? on a check box', '<input type="checkbox">', { key: '?', shiftKey: true }, 'help'],
    ['a plain r', '<div></div>', { key: 'r' }, null],
    ['Alt+Ctrl+R', '<div></div>', { key: 'r', ctrlKey: true, altKey: true }, null],
  ];
  it.each(cases)('%s', (_label, html, init, expected) => {
    const target = fieldOf(html);
    // jsdom has no isContentEditable
    if (target.getAttribute('contenteditable') === 'true') Object.defineProperty(target, 'isContentEditable', { value: true });
    expect(shortcutOf(pressOn(target, init))).toBe(expected);
  });
});

function Keys({ handlers }: { handlers: Partial<Record<ShortcutId, () => void>> }) {
  useShortcuts(handlers);
  return <input aria-label="field" />;
}

describe('useShortcuts', () => {
  it('runs the handler and keeps the browser from acting on the key; none while a modal dialog is open', () => {
    const record = vi.fn();
    const { rerender } = render(<Keys handlers={{ record }} />);
    const first = new KeyboardEvent('keydown', { key: 'r', ctrlKey: true, bubbles: true, cancelable: true });
    window.dispatchEvent(first);
    expect(record).toHaveBeenCalledTimes(1);
    expect(first.defaultPrevented).toBe(true);

    // A key with no handler here is left to the browser.
    expect(fireEvent.keyDown(window, { key: ',', ctrlKey: true })).toBe(true);

    rerender(
      <>
        <Keys handlers={{ record }} />
        <div role="dialog" aria-modal="true" />
      </>,
    );
    fireEvent.keyDown(window, { key: 'r', ctrlKey: true });
    expect(record).toHaveBeenCalledTimes(1);
  });
});
