import { useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import './components.css';

interface ModalProps {
  /** Escape and a press beside the dialog call it; the owner then stops rendering the modal. */
  onClose: () => void;
  labelledBy?: string;
  describedBy?: string;
  /** Without a visible title: the accessible name. */
  label?: string;
  /** A drawer slides in from the side instead of sitting in the middle. */
  variant?: 'dialog' | 'drawer';
  children: ReactNode;
}

const FOCUSABLE = 'a[href], button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex="-1"])';

/** Tab from the last control goes to the first, Shift+Tab from the first to the last, never out of the dialog. */
function keepTabInside(event: KeyboardEvent<HTMLDialogElement>): void {
  if (event.key !== 'Tab') return;
  const controls = [...event.currentTarget.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.getClientRects().length > 0);
  if (controls.length === 0) return;
  const first = controls[0]!;
  const last = controls[controls.length - 1]!;
  const active = document.activeElement;
  if (event.shiftKey ? active === first || !event.currentTarget.contains(active) : active === last) {
    event.preventDefault();
    (event.shiftKey ? last : first).focus();
  }
}

/**
 * A native modal dialog: while it shows, the rest of the page is inert, so focus stays inside. Focus
 * goes to the element marked `data-autofocus` (else the first control) and, when the dialog goes, back
 * to the control that had it before.
 */
export function Modal({ onClose, labelledBy, describedBy, label, variant = 'dialog', children }: ModalProps) {
  const ref = useRef<HTMLDialogElement>(null);
  // Taken while rendering: by the time effects run, focus may already have moved.
  const [opener] = useState(() => (document.activeElement instanceof HTMLElement ? document.activeElement : null));

  useLayoutEffect(() => {
    const dialog = ref.current!;
    if (!dialog.open) dialog.showModal();
    dialog.querySelector<HTMLElement>('[data-autofocus]')?.focus();
    return () => {
      if (dialog.open) dialog.close();
      if (opener?.isConnected) opener.focus({ preventScroll: true });
    };
  }, [opener]);

  return (
    <dialog
      ref={ref}
      className={`modal-dialog modal-dialog--${variant}`}
      aria-labelledby={labelledBy}
      aria-describedby={describedBy}
      aria-label={label}
      onKeyDown={keepTabInside}
      onCancel={(e) => {
        e.preventDefault();
        onClose();
      }}
      // The dialog element itself spans the whole window: a press on it, not on its content, is beside the content.
      onMouseDown={(e) => e.target === e.currentTarget && onClose()}
    >
      {children}
    </dialog>
  );
}
