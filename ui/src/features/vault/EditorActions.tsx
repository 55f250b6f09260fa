/** The editors' closing row: save ("Saving…" meanwhile) and cancel, both held while saving. */
export function EditorActions({ saving, label, onCancel }: { saving: boolean; label: string; onCancel: () => void }) {
  return (
    <div className="editor__actions">
      <button type="submit" className="button button--primary" disabled={saving}>
        {saving ? 'Saving…' : label}
      </button>
      <button type="button" className="button button--ghost" disabled={saving} onClick={onCancel}>
        Cancel
      </button>
    </div>
  );
}
