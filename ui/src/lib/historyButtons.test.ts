import { afterEach, describe, expect, it, vi } from 'vitest';
import { installHistoryButtons } from './historyButtons';

let stop = () => undefined as void;
afterEach(() => stop());

describe('history buttons', () => {
  it.each([
    ['the mouse back button', () => new MouseEvent('mouseup', { button: 3, cancelable: true }), 'back'],
    ['the mouse forward button', () => new MouseEvent('mouseup', { button: 4, cancelable: true }), 'forward'],
    ['Alt+Left', () => new KeyboardEvent('keydown', { key: 'ArrowLeft', altKey: true, cancelable: true }), 'back'],
    ['Alt+Right', () => new KeyboardEvent('keydown', { key: 'ArrowRight', altKey: true, cancelable: true }), 'forward'],
  ] as const)('%s moves %s once and keeps the browser from moving too', (_label, event, way) => {
    stop = installHistoryButtons();
    const back = vi.spyOn(window.history, 'back').mockImplementation(() => undefined);
    const forward = vi.spyOn(window.history, 'forward').mockImplementation(() => undefined);
    const e = event();
    window.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(true);
    expect(way === 'back' ? back : forward).toHaveBeenCalledOnce();
    expect(way === 'back' ? forward : back).not.toHaveBeenCalled();
  });

  it.each([
    ['a left click', () => new MouseEvent('mouseup', { button: 0 })],
    ['Ctrl+Alt+Left', () => new KeyboardEvent('keydown', { key: 'ArrowLeft', altKey: true, ctrlKey: true })],
    ['plain Left', () => new KeyboardEvent('keydown', { key: 'ArrowLeft' })],
  ])('%s is left alone', (_label, event) => {
    stop = installHistoryButtons();
    const back = vi.spyOn(window.history, 'back').mockImplementation(() => undefined);
    window.dispatchEvent(event());
    expect(back).not.toHaveBeenCalled();
  });
});
