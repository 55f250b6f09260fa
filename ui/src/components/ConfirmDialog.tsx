import { useId } from 'react';
import { Modal } from './Modal';
import './components.css';

interface ConfirmDialogProps {
  title: string;
  text: string;
  confirmLabel: string;
  /** Shown on the confirm button while `busy`. */
  busyLabel?: string;
  cancelLabel?: string;
  busy?: boolean;
  /** A destructive confirmation (delete) shows its button in red. */
  danger?: boolean;
  /** A second way forward, shown between Cancel and the confirming button. */
  altLabel?: string;
  onAlt?: () => void;
  onCancel: () => void;
  onConfirm: () => void;
}

/** A modal question with Cancel and one confirming button (or two); Escape and a click beside it cancel. */
export function ConfirmDialog({ title, text, confirmLabel, busyLabel, cancelLabel = 'Cancel', busy = false, danger = false, altLabel, onAlt, onCancel, onConfirm }: ConfirmDialogProps) {
  const id = useId();
  return (
    <Modal onClose={onCancel} labelledBy={`${id}-title`} describedBy={`${id}-text`}>
      <div className={altLabel && onAlt ? 'modal modal--three' : 'modal'}>
        <h2 id={`${id}-title`}>{title}</h2>
        <p id={`${id}-text`}>{text}</p>
        <div className="modal__actions">
          <button type="button" className="button button--ghost" onClick={onCancel}>
            {cancelLabel}
          </button>
          {altLabel && onAlt && (
            <button type="button" className="button button--ghost" disabled={busy} onClick={onAlt}>
              {altLabel}
            </button>
          )}
          <button type="button" className={danger ? 'button button--danger' : 'button button--primary'} data-autofocus disabled={busy} onClick={onConfirm}>
            {busy && busyLabel ? busyLabel : confirmLabel}
          </button>
        </div>
      </div>
    </Modal>
  );
}
