import { useEffect, useId, useRef } from 'react';
import { Icon } from '../components/Icon';
import { isDesktopShell } from '../lib/bridge';
import { SHORTCUTS } from '../lib/shortcuts';

// The window's own keys, handled by the desktop shell rather than the page.
const WINDOW_SHORTCUTS = [{ keys: 'Ctrl+Q', description: 'Quit Lumra' }];

/** Every keyboard shortcut; Escape or Close shuts it and focus goes back where it was. */
export function ShortcutsDialog({ onClose }: { onClose: () => void }) {
  const id = useId();
  const close = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    close.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        onClose();
      } else if (event.key === 'Tab') {
        // The close button is the only control: focus stays on it.
        event.preventDefault();
        close.current?.focus();
      }
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      before?.focus();
    };
  }, [onClose]);

  const rows = [...Object.values(SHORTCUTS), ...(isDesktopShell() ? WINDOW_SHORTCUTS : [])];
  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="modal shortcuts" role="dialog" aria-modal="true" aria-labelledby={`${id}-title`}>
        <div className="shortcuts__head">
          <h2 id={`${id}-title`}>Keyboard shortcuts</h2>
          <button type="button" ref={close} className="icon-button icon-button--small" aria-label="Close" title="Close (Escape)" onClick={onClose}>
            <Icon name="close" size={16} />
          </button>
        </div>
        <dl className="shortcuts__list">
          {rows.map((row) => (
            <div className="shortcuts__row" key={row.keys}>
              <dt>
                <kbd>{row.keys}</kbd>
              </dt>
              <dd>{row.description}</dd>
            </div>
          ))}
        </dl>
      </div>
    </div>
  );
}
