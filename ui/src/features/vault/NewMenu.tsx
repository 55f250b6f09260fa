import { useEffect, useRef, useState } from 'react';
import { Icon } from '../../components/Icon';
import { UPLOAD_ACCEPT } from './browserUpload';

interface NewMenuProps {
  /** "Creating…" or the upload's progress; the button is disabled while set. */
  busyText: string;
  onBlankNote: () => void;
  onFile: (file: File | undefined) => void;
}

/** "New": a blank note, or a recording from this computer. A press beside the menu closes it. */
export function NewMenu({ busyText, onBlankNote, onFile }: NewMenuProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const chooser = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [open]);

  return (
    <div className="new-menu" ref={root}>
      <button type="button" className="button button--primary" aria-haspopup="menu" aria-expanded={open} disabled={!!busyText} onClick={() => setOpen((o) => !o)}>
        <Icon name="plus" size={18} />
        <span>{busyText || 'New'}</span>
      </button>
      {open && (
        <div className="new-menu__list" role="menu">
          <button
            type="button"
            role="menuitem"
            onClick={() => {
              setOpen(false);
              onBlankNote();
            }}
          >
            <Icon name="edit" size={18} />
            Blank note
          </button>
          <button
            type="button"
            role="menuitem"
            onClick={() => {
              setOpen(false);
              chooser.current?.click();
            }}
          >
            <Icon name="arrowUp" size={18} />
            Upload recording
          </button>
        </div>
      )}
      <input
        ref={chooser}
        type="file"
        accept={UPLOAD_ACCEPT}
        hidden
        onChange={(e) => {
          const file = e.target.files?.[0];
          // Reset at once so that choosing the same file again still reports a change.
          e.target.value = '';
          onFile(file);
        }}
      />
    </div>
  );
}
