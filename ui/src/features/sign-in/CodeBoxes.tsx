import { useEffect, useRef, type ClipboardEvent, type KeyboardEvent } from 'react';

export const CODE_LENGTH = 6;

interface CodeBoxesProps {
  value: string;
  onChange: (value: string) => void;
}

/**
 * Writes `digits` into the code from box `index` on (extra digits dropped); no digits clears that
 * box to a space. Returns the new value without trailing spaces and the box to focus next.
 */
export function applyCodeInput(value: string, index: number, digits: string): { value: string; focus: number } {
  const chars = value.padEnd(CODE_LENGTH, ' ').slice(0, CODE_LENGTH).split('');
  if (digits.length === 0) {
    chars[index] = ' ';
    return { value: chars.join('').trimEnd(), focus: index };
  }
  for (let k = 0; k < digits.length && index + k < CODE_LENGTH; k += 1) chars[index + k] = digits[k]!;
  return { value: chars.join('').trimEnd(), focus: Math.min(index + digits.length, CODE_LENGTH - 1) };
}

const onlyDigits = (text: string) => text.replace(/\D/g, '');

export function CodeBoxes({ value, onChange }: CodeBoxesProps) {
  const boxes = useRef<Array<HTMLInputElement | null>>([]);

  useEffect(() => {
    boxes.current[0]?.focus();
  }, []);

  const apply = (index: number, digits: string) => {
    const next = applyCodeInput(value, index, digits);
    onChange(next.value);
    if (digits.length > 0) boxes.current[next.focus]?.focus();
  };

  const onPaste = (index: number) => (event: ClipboardEvent<HTMLInputElement>) => {
    event.preventDefault();
    apply(index, onlyDigits(event.clipboardData.getData('text')));
  };

  const onKeyDown = (index: number) => (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Backspace' && event.currentTarget.value === '' && index > 0) {
      event.preventDefault();
      boxes.current[index - 1]?.focus();
    }
  };

  return (
    <div className="code-boxes" role="group" aria-label="Verification code">
      {Array.from({ length: CODE_LENGTH }, (_, i) => {
        const char = value[i] ?? '';
        return (
          <input
            key={i}
            ref={(el) => {
              boxes.current[i] = el;
            }}
            className="code-box"
            type="text"
            inputMode="numeric"
            autoComplete={i === 0 ? 'one-time-code' : 'off'}
            aria-label={`Digit ${i + 1}`}
            value={char === ' ' ? '' : char}
            onChange={(e) => apply(i, onlyDigits(e.target.value).slice(-1))}
            onPaste={onPaste(i)}
            onKeyDown={onKeyDown(i)}
            onFocus={(e) => e.currentTarget.select()}
          />
        );
      })}
    </div>
  );
}
