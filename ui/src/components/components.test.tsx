import { useState } from 'react';
import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ConfirmDialog } from './ConfirmDialog';
import { COPIED_MS, CopyButton } from './CopyButton';

describe('CopyButton', () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ['a copy that worked shows the mark, then the label again', true, 'Copied!'],
    ['a refused copy shows no mark', false, 'Copy link'],
  ])('%s', async (_label, works, shown) => {
    const writeText = vi.fn(async () => {
      if (!works) throw new DOMException('denied', 'NotAllowedError');
    });
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    render(<CopyButton text="https://lumra.app/s/abc" label="Copy link" />);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Copy link' })));
    expect(writeText).toHaveBeenCalledWith('https://lumra.app/s/abc');
    expect(screen.getByRole('button')).toHaveTextContent(shown);
    act(() => vi.advanceTimersByTime(COPIED_MS));
    expect(screen.getByRole('button')).toHaveTextContent('Copy link');
  });
});

describe('ConfirmDialog', () => {
  it('confirms by its button and cancels by Escape or a click beside it', async () => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    const user = userEvent.setup();
    render(<ConfirmDialog title="Delete?" text="This meeting is deleted for good." confirmLabel="Confirm" danger onConfirm={onConfirm} onCancel={onCancel} />);
    expect(screen.getByRole('dialog', { name: 'Delete?' })).toHaveAccessibleDescription('This meeting is deleted for good.');
    await user.click(screen.getByRole('button', { name: 'Confirm' }));
    expect(onConfirm).toHaveBeenCalledOnce();
    await user.keyboard('{Escape}');
    // The dialog element spans the window; a press on it rather than on its card is beside the card.
    await user.pointer({ keys: '[MouseLeft]', target: screen.getByRole('dialog') });
    expect(onCancel).toHaveBeenCalledTimes(2);
  });

  it('takes focus on its confirming button and gives it back to the opener when it goes', async () => {
    const user = userEvent.setup();
    function Harness() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button type="button" onClick={() => setOpen(true)}>
            Sign out
          </button>
          {open && <ConfirmDialog title="Sign out?" text="" confirmLabel="Sign out now" onConfirm={vi.fn()} onCancel={() => setOpen(false)} />}
        </>
      );
    }
    render(<Harness />);
    await user.click(screen.getByRole('button', { name: 'Sign out' }));
    expect(screen.getByRole('button', { name: 'Sign out now' })).toHaveFocus();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('button', { name: 'Sign out' })).toHaveFocus();
  });

  it('while busy shows its busy label and cannot be confirmed again', () => {
    render(<ConfirmDialog title="Delete?" text="" confirmLabel="Confirm" busyLabel="Deleting…" busy onConfirm={vi.fn()} onCancel={vi.fn()} />);
    expect(screen.getByRole('button', { name: 'Deleting…' })).toBeDisabled();
  });
});
