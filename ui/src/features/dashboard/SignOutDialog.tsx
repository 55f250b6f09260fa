import { useEffect } from 'react';

interface SignOutDialogProps {
  onCancel: () => void;
  onConfirm: () => void;
}

export function SignOutDialog({ onCancel, onConfirm }: SignOutDialogProps) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onCancel();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [onCancel]);

  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onCancel()}>
      <div className="modal" role="dialog" aria-modal="true" aria-labelledby="signout-title" aria-describedby="signout-text">
        <h2 id="signout-title">Sign out?</h2>
        <p id="signout-text">You'll need to sign in again to open your vault.</p>
        <div className="modal__actions">
          <button type="button" className="button button--ghost" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="button button--primary" autoFocus onClick={onConfirm}>
            Sign out
          </button>
        </div>
      </div>
    </div>
  );
}
