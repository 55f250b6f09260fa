import { useState } from 'react';
import { Notice, Panel } from '../../components/Panel';
import { chooseTheme, useThemeChoice, type ThemeChoice } from '../../lib/theme';

const THEMES: Array<{ id: ThemeChoice; label: string }> = [
  { id: 'system', label: 'System' },
  { id: 'light', label: 'Light' },
  { id: 'dark', label: 'Dark' },
];

/** The colour theme; it applies at once, without the preferences' Save. */
export function AppearancePanel() {
  const theme = useThemeChoice();
  const [error, setError] = useState('');

  const pick = (choice: ThemeChoice) => {
    setError('');
    chooseTheme(choice).catch(() => setError('Couldn’t keep that theme. Please try again.'));
  };

  return (
    <Panel title="Appearance" className="settings__appearance">
      <fieldset className="settings__field settings__choices">
        <legend className="settings__label">Theme</legend>
        <div className="segmented">
          {THEMES.map((t) => (
            <label key={t.id} className="segmented__option">
              <input type="radio" name="theme" value={t.id} checked={theme === t.id} onChange={() => pick(t.id)} />
              <span>{t.label}</span>
            </label>
          ))}
        </div>
        <span className="settings__hint">System follows your computer’s light or dark setting.</span>
      </fieldset>
      {error && <Notice tone="error">{error}</Notice>}
    </Panel>
  );
}
