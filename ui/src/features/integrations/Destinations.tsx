import { useState, type FormEvent, type ReactNode } from 'react';
import { Notice } from '../../components/Panel';
import { errorText } from '../../lib/errorText';
import { useLatestRequest } from '../../lib/latest';
import { ZOHO_MODULES } from './providers';
import { loadNotionPages, updateIntegration, type Integration, type NotionPage } from './api';

/** A destination folded to its one line and the button that unfolds its picker. */
function Folded({ action, onOpen, children }: { action: string; onOpen: () => void; children: ReactNode }) {
  return (
    <div className="destination">
      <p>{children}</p>
      <button type="button" className="link-button" onClick={onOpen}>
        {action}
      </button>
    </div>
  );
}

/** Where a Notion connection saves summaries: a page picked from the workspace's pages. */
export function NotionDestination({ integration, onSaved }: { integration: Integration; onSaved: (pageId: string) => void }) {
  const [open, setOpen] = useState(false);
  const [pages, setPages] = useState<NotionPage[] | null>(null);
  const [loadError, setLoadError] = useState('');
  const [saveError, setSaveError] = useState('');
  const [saving, setSaving] = useState(false);
  const pagesRequest = useLatestRequest();
  const chosen = integration.notionParentId ?? '';
  const chosenTitle = pages?.find((p) => p.id === chosen)?.title;

  const unfold = () => {
    setOpen(true);
    setSaveError('');
    if (pages) return;
    setLoadError('');
    void pagesRequest.run((signal) => loadNotionPages(integration.id, signal), {
      done: setPages,
      failed: (err) => setLoadError(errorText(err, "Couldn't load your Notion pages.")),
    });
  };

  const choose = async (pageId: string) => {
    setSaving(true);
    setSaveError('');
    try {
      await updateIntegration(integration.id, { notionParentId: pageId });
      onSaved(pageId);
      setOpen(false);
    } catch (err) {
      setSaveError(errorText(err, "Couldn't save that page."));
    } finally {
      setSaving(false);
    }
  };

  if (!open) {
    return (
      <Folded action={chosen ? 'Change page' : 'Choose page'} onOpen={unfold}>
        {chosen ? (
          <>
            Summaries are saved to <strong><bdi>{chosenTitle ?? 'a selected page'}</bdi></strong>.
          </>
        ) : (
          'Pick a destination page so summaries can be created.'
        )}
      </Folded>
    );
  }
  return (
    <div className="destination">
      {loadError ? (
        <Notice tone="error">{loadError}</Notice>
      ) : !pages ? (
        <p className="muted" role="status">
          Loading your Notion pages…
        </p>
      ) : (
        <label className="field-label">
          <span className="visually-hidden">Notion page</span>
          <select className="input" value="" disabled={saving} onChange={(e) => void choose(e.target.value)}>
            <option value="" disabled>
              Select a page…
            </option>
            {pages.map((page) => (
              <option key={page.id} value={page.id}>
                {page.title}
              </option>
            ))}
          </select>
        </label>
      )}
      <button type="button" className="link-button" onClick={() => setOpen(false)}>
        Cancel
      </button>
      {saveError && <Notice tone="error">{saveError}</Notice>}
    </div>
  );
}

/** Where a Zoho CRM connection adds notes: a module and a record id. */
export function ZohoDestination({ integration, onSaved }: { integration: Integration; onSaved: () => void }) {
  const [open, setOpen] = useState(false);
  const [module, setModule] = useState(integration.zohoModule || ZOHO_MODULES[0]);
  const [recordId, setRecordId] = useState(integration.zohoParentId ?? '');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const set = integration.zohoModule && integration.zohoParentId;

  const save = async (event: FormEvent) => {
    event.preventDefault();
    const id = recordId.trim();
    if (!id) {
      setError('Enter the record id.');
      return;
    }
    setSaving(true);
    setError('');
    try {
      await updateIntegration(integration.id, { zohoModule: module, zohoParentId: id });
      setOpen(false);
      onSaved();
    } catch {
      setError("Couldn't save that destination.");
    } finally {
      setSaving(false);
    }
  };

  if (!open) {
    return (
      <Folded action={set ? 'Change record' : 'Choose record'} onOpen={() => setOpen(true)}>
        {set ? (
          <>
            Notes are added to <strong>{integration.zohoModule}</strong> record <strong>{integration.zohoParentId}</strong>.
          </>
        ) : (
          'Pick a record so summaries can be saved as notes.'
        )}
      </Folded>
    );
  }
  return (
    <form className="destination destination--form" onSubmit={(e) => void save(e)}>
      <label className="field-label">
        <span className="visually-hidden">Zoho module</span>
        <select className="input" value={module} onChange={(e) => setModule(e.target.value)}>
          {ZOHO_MODULES.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </select>
      </label>
      <label className="field-label">
        <span className="visually-hidden">Record id</span>
        <input className="input" value={recordId} onChange={(e) => setRecordId(e.target.value)} placeholder="Record id (from the record URL)" />
      </label>
      <button type="submit" className="button button--primary" disabled={saving}>
        {saving ? 'Saving…' : 'Save'}
      </button>
      <button
        type="button"
        className="button button--ghost"
        onClick={() => {
          setOpen(false);
          setError('');
        }}
      >
        Cancel
      </button>
      {error && <Notice tone="error">{error}</Notice>}
    </form>
  );
}
