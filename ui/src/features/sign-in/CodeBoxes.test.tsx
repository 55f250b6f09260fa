import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import { CodeBoxes, applyCodeInput } from './CodeBoxes';

function Harness({ initial = '' }: { initial?: string }) {
  const [code, setCode] = useState(initial);
  return (
    <>
      <CodeBoxes value={code} onChange={setCode} />
      <output aria-label="code">{`[${code}]`}</output>
    </>
  );
}

const box = (n: number) => screen.getByRole('textbox', { name: `Digit ${n}` });
const code = () => screen.getByRole('status', { name: 'code' }).textContent;

describe('applyCodeInput', () => {
  it.each([
    ['', 0, '123456', '123456', 5],
    ['', 0, '1234567', '123456', 5],
    ['123456', 2, '', '12 456', 2],
    ['12', 4, '9', '12  9', 5],
    ['123', 2, '', '12', 2],
  ])('%j at box %i with %j gives %j, focus %i', (value, index, digits, expected, focus) => {
    expect(applyCodeInput(value, index, digits)).toEqual({ value: expected, focus });
  });
});

describe('CodeBoxes', () => {
  it('focuses the first box and fills the boxes from a paste, digits only', async () => {
    const user = userEvent.setup();
    render(<Harness />);
    expect(box(1)).toHaveFocus();
    await user.paste('12-34 56');
    expect(code()).toBe('[123456]');
    expect(box(6)).toHaveFocus();
    expect([1, 2, 3, 4, 5, 6].map((n) => (box(n) as HTMLInputElement).value).join('')).toBe('123456');
  });

  it('keeps only the first six of seven pasted digits', async () => {
    const user = userEvent.setup();
    render(<Harness />);
    await user.paste('9876543');
    expect(code()).toBe('[987654]');
  });

  it('typing moves along, a non-digit is ignored, backspace in an empty box goes back', async () => {
    const user = userEvent.setup();
    render(<Harness />);
    await user.keyboard('4x2');
    expect(code()).toBe('[42]');
    expect(box(3)).toHaveFocus();
    await user.keyboard('{Backspace}');
    expect(box(2)).toHaveFocus();
  });

  it('typing over a filled box keeps the last character typed', async () => {
    const user = userEvent.setup();
    render(<Harness initial="123456" />);
    await user.click(box(3));
    await user.keyboard('{End}7');
    expect(code()).toBe('[127456]');
    expect(box(4)).toHaveFocus();
  });

  it('clearing a middle box leaves a space inside the code', async () => {
    const user = userEvent.setup();
    render(<Harness initial="123456" />);
    await user.clear(box(3));
    expect(code()).toBe('[12 456]');
    expect(box(3)).toHaveValue('');
  });
});
