import { useId, useState, type KeyboardEvent } from 'react';
import { Icon } from '../../components/Icon';
import { Notice, Panel } from '../../components/Panel';
import { useAppSettings, type AppSettings, type CallPrompt } from '../../lib/appSettings';
import { isDesktopShell } from '../../lib/bridge';
import { errorText } from '../../lib/errorText';

const CALL_PROMPTS: Array<{ id: CallPrompt; label: string; hint: string }> = [
  { id: 'off', label: 'Off', hint: 'Lumra does not watch for calls.' },
  { id: 'ask', label: 'Ask', hint: 'A notification offers to record; nothing starts without you.' },
  { id: 'auto', label: 'Record automatically', hint: 'Recording starts by itself, and stops when the call ends.' },
];

export const NOT_IN_DESKTOP_APP = 'These settings belong to the Lumra desktop app: a browser cannot watch for calls or start Lumra with your session.';

/** Adds an application name unless it is blank or already listed (ignoring case). */
export function addApp(apps: readonly string[], typed: string): string[] {
  const name = typed.trim();
  if (!name || apps.some((a) => a.toLowerCase() === name.toLowerCase())) return [...apps];
  return [...apps, name];
}

/** The desktop app's own settings: the call prompt, its exceptions, and starting with the session. */
export function DesktopAppSection() {
  const inShell = isDesktopShell();
  const { settings, error, update } = useAppSettings();
  const [typed, setTyped] = useState('');
  const [saveError, setSaveError] = useState('');
  const id = useId();
  const usable = inShell && settings !== null;

  const change = (next: Partial<AppSettings>) => {
    setSaveError('');
    update(next).catch((err: unknown) => setSaveError(errorText(err, 'The setting could not be saved.')));
  };
  const apps = settings?.neverAskApps ?? [];
  const addTyped = () => {
    const next = addApp(apps, typed);
    setTyped('');
    if (next.length !== apps.length) change({ neverAskApps: next });
  };
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    addTyped();
  };

  return (
    <Panel title="Desktop app" className="desktop-settings">
      {!inShell && <p className="settings__hint">{NOT_IN_DESKTOP_APP}</p>}
      {inShell && error !== null && !settings && <Notice tone="error">{errorText(error, 'The desktop app’s settings could not be read.')}</Notice>}
      <fieldset className="settings__field settings__choices" disabled={!usable} aria-describedby={`${id}-prompt-hint`}>
        <legend className="settings__label">When a call starts</legend>
        {CALL_PROMPTS.map((p) => (
          <label key={p.id} className="desktop-settings__choice">
            <input type="radio" name={`${id}-prompt`} value={p.id} checked={(settings?.callPrompt ?? 'ask') === p.id} onChange={() => change({ callPrompt: p.id })} />
            <span>
              <span className="desktop-settings__choice-label">{p.label}</span>
              <span className="settings__hint">{p.hint}</span>
            </span>
          </label>
        ))}
        <span className="settings__hint" id={`${id}-prompt-hint`}>
          A call is another application using the microphone for a few seconds while Lumra is not recording.
        </span>
      </fieldset>

      <div className="settings__field">
        <label className="settings__label" htmlFor={`${id}-app`}>
          Never ask for these apps
        </label>
        <div className="settings__term">
          <input
            id={`${id}-app`}
            className="input"
            value={typed}
            maxLength={120}
            placeholder="Application name, as the call notification shows it"
            disabled={!usable}
            onChange={(e) => setTyped(e.target.value)}
            onKeyDown={onKey}
          />
          <button type="button" className="button button--ghost" disabled={!usable || !typed.trim()} onClick={addTyped}>
            Add app
          </button>
        </div>
        {apps.length > 0 ? (
          <ul className="chip-list" aria-label="Apps never asked about">
            {apps.map((app) => (
              <li key={app} className="chip">
                {app}
                <button
                  type="button"
                  className="chip__remove"
                  aria-label={`Ask again for ${app}`}
                  title={`Ask again for ${app}`}
                  disabled={!usable}
                  onClick={() => change({ neverAskApps: apps.filter((a) => a !== app) })}
                >
                  <Icon name="close" size={14} />
                </button>
              </li>
            ))}
          </ul>
        ) : (
          usable && <span className="settings__hint">No exceptions: every call is treated alike.</span>
        )}
      </div>

      <label className="desktop-settings__switch">
        <input type="checkbox" role="switch" checked={settings?.startAtLogin ?? false} disabled={!usable} onChange={(e) => change({ startAtLogin: e.target.checked })} />
        <span>
          <span className="settings__label">Start Lumra when I log in</span>
          <span className="settings__hint">Lumra starts without a window and watches for calls.</span>
        </span>
      </label>
      {saveError && <Notice tone="error">{saveError}</Notice>}
    </Panel>
  );
}
