import { useId } from 'react';
import { Icon } from '../components/Icon';
import { Modal } from '../components/Modal';
import { isDesktopShell } from '../lib/bridge';
import { SHORTCUTS } from '../lib/shortcuts';

// The window's own keys, handled by the desktop shell rather than the page.
const WINDOW_SHORTCUTS = [{ keys: 'Ctrl+Q', description: 'Quit Lumra' }];

/** Every keyboard shortcut; Escape or Close shuts it and focus goes back where it was. */
export function ShortcutsDialog({ onClose }: { onClose: () => void }) {
  const id = useId();
  const rows = [...Object.values(SHORTCUTS), ...(isDesktopShell() ? WINDOW_SHORTCUTS : [])];
  return (
    <Modal onClose={onClose} labelledBy={`${id}-title`}>
      <div className="modal shortcuts">
        <div className="shortcuts__head">
          <h2 id={`${id}-title`}>Keyboard shortcuts</h2>
          <button type="button" className="icon-button icon-button--small" aria-label="Close" title="Close (Escape)" data-autofocus onClick={onClose}>
            <Icon name="close" size={16} />
          </button>
        </div>
        <dl className="shortcuts__list">
          {rows.map((row) => (
            <div className="shortcuts__row" key={row.keys}>
              <dt>
                {row.keys.split(' or ').map((keys, i) => (
                  <span key={keys}>
                    {i > 0 && ' or '}
                    <kbd>{keys}</kbd>
                  </span>
                ))}
              </dt>
              <dd>{row.description}</dd>
            </div>
          ))}
        </dl>
      </div>
    </Modal>
  );
}
