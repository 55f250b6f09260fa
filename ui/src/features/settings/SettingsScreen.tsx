import { useEffect, useMemo, useRef, useState, type FormEvent, type KeyboardEvent, type ReactNode } from 'react';
import { Icon } from '../../components/Icon';
import { Notice, Panel } from '../../components/Panel';
import { DesktopAppSection } from './DesktopAppSection';
import { PlaceholderCards } from '../../components/PlaceholderCards';
import { PRIVACY_URL, TERMS_URL } from '../../lib/config';
import { errorText } from '../../lib/errorText';
import { announcePreferences } from '../../lib/profileChanges';
import { clearTokenAndWait } from '../../lib/session';
import { STORAGE_KEYS, clearAllLumraKeys, localStore } from '../../lib/storage';
import { DEFAULT_TEMPLATE, SUMMARY_TEMPLATES } from '../../lib/summaryTemplates';
import { initialOf } from '../../lib/text';
import { useResource } from '../../lib/useResource';
import { AppearancePanel } from './AppearancePanel';
import { ServiceAddressPanel } from './ServiceAddressPanel';
import { deleteAccount, loadAccount, savePreferences, type Account, type Preferences } from './api';
import { MAX_TERM_LENGTH, addTerm, digitsOnly } from './vocabulary';
import '../../components/components.css';
import './settings.css';

const SAVED_MS = 2000;
const LANGUAGES = [
  { id: 'en', label: 'English' },
  { id: 'hi', label: 'Hindi' },
  { id: 'hinglish', label: 'Hinglish' },
];
const TEMPLATES = SUMMARY_TEMPLATES.filter((t) => t.id !== 'custom');

function currentZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
  } catch {
    return 'UTC';
  }
}

/** Every zone the platform knows, plus the stored one, or just the current zone when it cannot list them. */
export function zoneChoices(stored: string): string[] {
  let zones: string[];
  try {
    zones = Intl.supportedValuesOf('timeZone');
  } catch {
    zones = [currentZone()];
  }
  return zones.includes(stored) ? zones : [stored, ...zones];
}

function formFrom(account: Account): Preferences {
  const p = account.preferences;
  return {
    displayName: p.displayName ?? '',
    timezone: p.timezone || currentZone(),
    language: p.language || 'en',
    summaryTemplate: p.summaryTemplate || DEFAULT_TEMPLATE,
    whatsappNumber: p.whatsappNumber ?? '',
    vocabulary: Array.isArray(p.vocabulary) ? p.vocabulary : [],
  };
}

export function SettingsScreen() {
  const { data, error } = useResource('settings', loadAccount);
  return (
    <div className="screen-stack settings">
      {data ? (
        <SettingsForm account={data} />
      ) : error ? (
        // An outage must not show as an empty profile that a save would then write back.
        <Notice tone="error">Could not load your settings. Please refresh and try again.</Notice>
      ) : (
        <PlaceholderCards count={3} layout="rows" label="Loading your settings…" />
      )}

      <AppearancePanel />
      <ServiceAddressPanel />

      <DesktopAppSection />

      {data && <DangerZone email={data.email} />}

      <p className="settings__links">
        <a href={PRIVACY_URL} target="_blank" rel="noreferrer">
          Privacy Policy
        </a>
        <a href={TERMS_URL} target="_blank" rel="noreferrer">
          Terms of Service
        </a>
      </p>
    </div>
  );
}

/** A labelled control with its hint line under it (kept out of the control's name). */
function Field({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
  return (
    <div className="settings__field">
      <label className="settings__field">
        <span className="settings__label">{label}</span>
        {children}
      </label>
      {hint && <span className="settings__hint">{hint}</span>}
    </div>
  );
}

function SettingsForm({ account }: { account: Account }) {
  const [form, setForm] = useState<Preferences>(() => formFrom(account));
  const [term, setTerm] = useState('');
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [error, setError] = useState('');
  const savedTimer = useRef<ReturnType<typeof setTimeout>>(undefined);

  useEffect(() => {
    localStore.set(STORAGE_KEYS.whatsapp, account.preferences.whatsappNumber ?? '');
  }, [account]);
  useEffect(() => () => clearTimeout(savedTimer.current), []);

  const set = <K extends keyof Preferences>(key: K, value: Preferences[K]) => setForm((f) => ({ ...f, [key]: value }));
  // Some four hundred options: built once per chosen zone, not on every keystroke elsewhere.
  const zoneOptions = useMemo(
    () =>
      zoneChoices(form.timezone).map((zone) => (
        <option key={zone} value={zone}>
          {zone}
        </option>
      )),
    [form.timezone],
  );
  const template = TEMPLATES.find((t) => t.id === form.summaryTemplate);
  const initial = initialOf(form.displayName, account.email);

  const add = () => {
    const next = addTerm(form.vocabulary, term);
    set('vocabulary', [...next.terms]);
    if (next.clear) setTerm('');
  };
  const onTermKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    add();
  };

  const save = async (event: FormEvent) => {
    event.preventDefault();
    setSaving(true);
    setSaved(false);
    setError('');
    const whatsappNumber = digitsOnly(form.whatsappNumber);
    try {
      const sent = { ...form, displayName: form.displayName.trim(), whatsappNumber };
      const reply = await savePreferences(sent);
      localStore.set(STORAGE_KEYS.whatsapp, whatsappNumber);
      announcePreferences(reply.preferences && typeof reply.preferences === 'object' ? (reply.preferences as Record<string, unknown>) : sent);
      set('whatsappNumber', whatsappNumber);
      setSaved(true);
      clearTimeout(savedTimer.current);
      savedTimer.current = setTimeout(() => setSaved(false), SAVED_MS);
    } catch (err) {
      setError(errorText(err, 'Could not save your settings. Please try again.', { network: 'Could not reach Lumra. Your settings were not saved.' }));
    } finally {
      setSaving(false);
    }
  };

  return (
    <form className="panel rise-in settings__form" onSubmit={(e) => void save(e)} aria-label="Preferences">
      <div className="settings__identity">
        <span className="avatar settings__avatar" aria-hidden="true">
          {initial}
        </span>
        <span className="settings__email">{account.email}</span>
      </div>

      <Field label="Display name">
        <input dir="auto" className="input" value={form.displayName} maxLength={80} placeholder="Your name (shown in transcripts)" onChange={(e) => set('displayName', e.target.value)} />
      </Field>

      <Field label="Timezone" hint="Used to display meeting times in your local zone.">
        <select className="input" value={form.timezone} onChange={(e) => set('timezone', e.target.value)}>
          {zoneOptions}
        </select>
      </Field>

      <Field label="Default language" hint="Preferred language for new recordings. Can be overridden per session.">
        <select className="input" value={form.language} onChange={(e) => set('language', e.target.value)}>
          {LANGUAGES.map((l) => (
            <option key={l.id} value={l.id}>
              {l.label}
            </option>
          ))}
        </select>
      </Field>

      <Field label="WhatsApp number" hint="Used so “Share to WhatsApp” opens straight to this contact with the summary pre-filled. Leave blank to pick a contact each time.">
        <input
          className="input"
          type="tel"
          inputMode="tel"
          maxLength={20}
          placeholder="919876543210"
          value={form.whatsappNumber}
          onChange={(e) => set('whatsappNumber', e.target.value)}
        />
      </Field>

      <Field label="Default summary template" hint={template?.description ?? 'Applied to new recordings. You can also regenerate any meeting with a different template.'}>
        <select className="input" value={form.summaryTemplate} onChange={(e) => set('summaryTemplate', e.target.value)}>
          {TEMPLATES.map((t) => (
            <option key={t.id} value={t.id}>
              {t.label}
            </option>
          ))}
        </select>
      </Field>

      <div className="settings__field">
        <label className="settings__label" htmlFor="vocabulary-term">
          Custom vocabulary
        </label>
        <div className="settings__term">
          <input dir="auto"
            id="vocabulary-term"
            className="input"
            value={term}
            maxLength={MAX_TERM_LENGTH}
            placeholder="Add a name, acronym, or term…"
            onChange={(e) => setTerm(e.target.value)}
            onKeyDown={onTermKey}
          />
          <button type="button" className="button button--ghost" disabled={!term.trim()} onClick={add}>
            Add
          </button>
        </div>
        {form.vocabulary.length > 0 && (
          <ul className="chip-list" aria-label="Vocabulary">
            {form.vocabulary.map((t) => (
              <li key={t} className="chip">
                <bdi>{t}</bdi>
                <button
                  type="button"
                  className="chip__remove"
                  aria-label={`Remove ${t}`}
                  title={`Remove ${t}`}
                  onClick={() =>
                    set(
                      'vocabulary',
                      form.vocabulary.filter((v) => v !== t),
                    )
                  }
                >
                  <Icon name="close" size={14} />
                </button>
              </li>
            ))}
          </ul>
        )}
        <span className="settings__hint">Names, jargon, and acronyms the recognizer often mis-hears. Lumra corrects transcripts toward these spellings.</span>
      </div>

      <div className="settings__save">
        <button type="submit" className="button button--primary" disabled={saving}>
          {saving ? 'Saving…' : 'Save settings'}
        </button>
        {saved && (
          <span className="settings__saved" role="status">
            <Icon name="check" size={16} />
            Saved!
          </span>
        )}
      </div>
      {error && <Notice tone="error">{error}</Notice>}
    </form>
  );
}

function DangerZone({ email }: { email: string }) {
  const [open, setOpen] = useState(false);
  const [typed, setTyped] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const matches = !!email && typed.trim().toLowerCase() === email.toLowerCase();

  const close = () => {
    setOpen(false);
    setTyped('');
    setError('');
  };

  const confirm = async () => {
    setBusy(true);
    setError('');
    try {
      await deleteAccount(typed.trim());
    } catch (err) {
      setError(errorText(err, 'Could not delete your account. Please try again.', { network: 'Could not delete your account.' }));
      setBusy(false);
      return;
    }
    // Nothing of the deleted account may outlive it on this computer.
    await clearTokenAndWait().catch(() => undefined);
    clearAllLumraKeys();
    window.location.replace('/');
  };

  return (
    <Panel title="Danger zone" className="danger-zone">
      <p className="muted">Delete account: everything in your account — meetings, recordings, transcripts, integrations — is deleted for good.</p>
      {!open ? (
        <button type="button" className="button button--danger danger-zone__open" onClick={() => setOpen(true)}>
          Delete account
        </button>
      ) : (
        <div className="danger-zone__confirm">
          <label className="settings__field">
            <span>
              Type your email <strong>{email}</strong> to confirm:
            </span>
            <input className="input" value={typed} placeholder={email} autoComplete="off" spellCheck={false} onChange={(e) => setTyped(e.target.value)} />
          </label>
          <div className="settings__save">
            <button type="button" className="button button--danger" disabled={!matches || busy} onClick={() => void confirm()}>
              {busy ? 'Deleting…' : 'Permanently delete account'}
            </button>
            <button type="button" className="button button--ghost" onClick={close}>
              Cancel
            </button>
          </div>
          {error && <Notice tone="error">{error}</Notice>}
        </div>
      )}
    </Panel>
  );
}
