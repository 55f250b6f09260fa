import { useLayoutEffect, useRef, type ClipboardEvent, type KeyboardEvent } from 'react';
import { Icon } from '../../components/Icon';
import { escapeHtml } from './escapeHtml';
import { safeLink, sanitizeInlineHtml } from './sanitizeSummaryHtml';

// One block's text, edited with its bold, italics and links (an editable element: Ctrl+B and Ctrl+I
// work as in any editor). The element is left to the browser while the user types; its HTML is read
// on every change and cleaned when saved, so React never rewrites it under the caret.

// The field the formatting buttons act on: the last one that had focus.
let lastField: HTMLElement | null = null;

interface InlineFieldProps {
  label: string;
  placeholder: string;
  /** The inline HTML it starts with; later changes of this prop are not shown. */
  html: string;
  /** One line: Enter does nothing (a heading, a list item). */
  singleLine?: boolean;
  onChange: (html: string) => void;
}

export function InlineField({ label, placeholder, html, singleLine = false, onChange }: InlineFieldProps) {
  const ref = useRef<HTMLDivElement>(null);
  // Filled once; from then on the element holds what the user typed.
  const initial = useRef(html);
  useLayoutEffect(() => {
    ref.current!.innerHTML = sanitizeInlineHtml(initial.current);
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (singleLine && event.key === 'Enter') event.preventDefault();
  };
  // Pasted markup keeps only what a block may hold.
  const onPaste = (event: ClipboardEvent<HTMLDivElement>) => {
    const pasted = event.clipboardData.getData('text/html');
    const text = event.clipboardData.getData('text/plain');
    event.preventDefault();
    const insert = pasted ? sanitizeInlineHtml(pasted) : escapeHtml(text).replace(/\r?\n/g, singleLine ? ' ' : '<br>');
    document.execCommand('insertHTML', false, insert);
  };

  return (
    <div
      ref={ref}
      className="input inline-field"
      data-single-line={singleLine}
      role="textbox"
      aria-label={label}
      aria-multiline={!singleLine}
      data-placeholder={placeholder}
      contentEditable
      suppressContentEditableWarning
      dir="auto"
      tabIndex={0}
      onKeyDown={onKeyDown}
      onPaste={onPaste}
      onFocus={(event) => (lastField = event.currentTarget)}
      onInput={(event) => onChange(event.currentTarget.innerHTML)}
    />
  );
}

/**
 * Bold, italic and link for the text selected in an inline field. The buttons keep the selection
 * (a press does not take focus from the field), so the keyboard's Tab to them works as well:
 * focus goes back to the field that had it before the command runs.
 */
export function InlineTools() {
  const run = (command: 'bold' | 'italic' | 'link') => {
    const field = lastField;
    if (!field?.isConnected) return;
    field.focus();
    if (command !== 'link') {
      document.execCommand(command);
      return;
    }
    const href = safeLink(window.prompt('Link address (https://…)', 'https://'));
    if (!href) return;
    const selected = window.getSelection()?.toString() ?? '';
    if (selected) document.execCommand('createLink', false, href);
    else document.execCommand('insertHTML', false, `<a href="${escapeHtml(href)}">${escapeHtml(href)}</a>`);
  };

  return (
    <div className="inline-tools" role="toolbar" aria-label="Text formatting">
      {(
        [
          ['bold', 'Bold', 'B'],
          ['italic', 'Italic', 'I'],
          ['link', 'Link', ''],
        ] as const
      ).map(([command, name, mark]) => (
        <button
          key={command}
          type="button"
          className="inline-tools__button"
          data-command={command}
          title={command === 'link' ? name : `${name} (Ctrl+${mark})`}
          aria-label={name}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => run(command)}
        >
          {mark ? <span aria-hidden="true">{mark}</span> : <Icon name="globe" size={15} />}
        </button>
      ))}
    </div>
  );
}
