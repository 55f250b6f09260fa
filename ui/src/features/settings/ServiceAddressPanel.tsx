import { useEffect, useState, type FormEvent } from 'react';
import { Notice, Panel } from '../../components/Panel';
import { setAppSettings } from '../../lib/appSettings';
import { checkServiceReach, loadServiceAddress, unreachableText, type ServiceAddress } from '../../lib/serviceAddress';

type Status = { tone: 'error' | 'success'; text: string } | null;

// The backend names the key and the command; the person needs only the rule.
function saveRefusal(reason: unknown): string {
  const text = typeof reason === 'string' ? reason : '';
  const rule = /`serviceUrl` (.+)$/.exec(text);
  return rule ? `The address ${rule[1]}.` : 'Couldn’t save the address. Please try again.';
}

/**
 * Where the desktop app signs in and sends recordings. Saving reloads the page, so that it and the app's
 * connection policy follow the new address at once. Only inside the desktop app.
 */
export function ServiceAddressPanel({ reload = () => window.location.reload() }: { reload?: () => void }) {
  const [address, setAddress] = useState<ServiceAddress | null>(null);
  const [draft, setDraft] = useState('');
  const [status, setStatus] = useState<Status>(null);
  const [busy, setBusy] = useState<'check' | 'save' | null>(null);

  useEffect(() => {
    let live = true;
    void loadServiceAddress().then((loaded) => {
      if (!live || !loaded) return;
      setAddress(loaded);
      setDraft(loaded.source === 'build' ? '' : loaded.url);
    });
    return () => {
      live = false;
    };
  }, []);

  if (!address) return null;
  const target = draft.trim().replace(/\/+$/, '') || address.built;

  const check = async () => {
    setBusy('check');
    setStatus(null);
    try {
      const reach = await checkServiceReach(target);
      setStatus(
        reach.reachable
          ? { tone: 'success', text: `Lumra reached the service at ${target}.` }
          : { tone: 'error', text: unreachableText(target, reach.reason) },
      );
    } catch (err) {
      setStatus({ tone: 'error', text: saveRefusal(err) });
    } finally {
      setBusy(null);
    }
  };

  const save = async (event: FormEvent) => {
    event.preventDefault();
    setBusy('save');
    setStatus(null);
    try {
      await setAppSettings({ serviceUrl: draft.trim() ? target : null });
      reload();
    } catch (err) {
      setStatus({ tone: 'error', text: saveRefusal(err) });
      setBusy(null);
    }
  };

  return (
    <Panel title="Service address" className="settings__service">
      <form className="settings__field" onSubmit={(e) => void save(e)} aria-label="Service address">
        <label className="settings__field">
          <span className="settings__label">Address</span>
          <input
            className="input"
            type="url"
            value={draft}
            placeholder={address.built}
            spellCheck={false}
            onChange={(e) => {
              setDraft(e.target.value);
              setStatus(null);
            }}
          />
        </label>
        <span className="settings__hint">
          Where Lumra signs in and sends your recordings. Leave it empty for the built-in address, {address.built}.
        </span>
        {address.source === 'environment' && (
          <span className="settings__hint">
            LUMRA_SERVICE_URL sets {address.url} while this run lasts; a saved address applies when it is not set.
          </span>
        )}
        <div className="settings__save">
          <button type="button" className="button button--ghost" disabled={busy !== null} onClick={() => void check()}>
            {busy === 'check' ? 'Checking…' : 'Check'}
          </button>
          <button type="submit" className="button button--primary" disabled={busy !== null}>
            {busy === 'save' ? 'Saving…' : 'Save address'}
          </button>
        </div>
      </form>
      {status && <Notice tone={status.tone}>{status.text}</Notice>}
    </Panel>
  );
}
