import { useSyncExternalStore } from 'react';
import { getAppSettings, isThemeChoice, onAppSettingsChanged, setAppSettings, type ThemeChoice } from './appSettings';
import { isDesktopShell } from './bridge';
import { STORAGE_KEYS, localStore } from './storage';

// The colour theme: the system's scheme ("system"), or the one the user chose, marked on the root
// element as data-theme (the tokens in styles/tokens.css do the rest). In the desktop app the choice is
// the app setting `theme`, which also themes the window; local storage keeps a copy there so that the
// first paint already has it. In a browser local storage is where the choice lives.

export type { ThemeChoice };

type Listener = () => void;
const listeners = new Set<Listener>();
let current: ThemeChoice = 'system';

function show(choice: ThemeChoice): void {
  current = choice;
  const root = document.documentElement;
  if (choice === 'system') delete root.dataset.theme;
  else root.dataset.theme = choice;
  for (const listener of listeners) listener();
}

/** Shows the choice and keeps it for the next start; "system", the default, needs no key. */
function keep(choice: ThemeChoice): void {
  show(choice);
  if (choice === 'system') localStore.remove(STORAGE_KEYS.theme);
  else localStore.set(STORAGE_KEYS.theme, choice);
}

function storedChoice(): ThemeChoice {
  const stored = localStore.get(STORAGE_KEYS.theme);
  return isThemeChoice(stored) ? stored : 'system';
}

/**
 * Shows the stored choice at once (call before the first render), then, in the desktop app, takes the
 * backend's setting and follows its changes. Returns the function that stops following.
 */
export function installTheme(): () => void {
  show(storedChoice());
  if (!isDesktopShell()) return () => undefined;
  let live = true;
  void getAppSettings()
    .then((settings) => {
      if (live && settings) keep(settings.theme);
    })
    .catch(() => undefined);
  const stop = onAppSettingsChanged((settings) => keep(settings.theme));
  return () => {
    live = false;
    stop();
  };
}

/** Shows the choice at once and keeps it; rejects (showing the previous one again) when the app cannot keep it. */
export async function chooseTheme(choice: ThemeChoice): Promise<void> {
  const before = current;
  keep(choice);
  if (!isDesktopShell()) return;
  try {
    keep((await setAppSettings({ theme: choice })).theme);
  } catch (reason) {
    keep(before);
    throw reason;
  }
}

function subscribe(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The current choice; re-renders when it changes from anywhere. */
export function useThemeChoice(): ThemeChoice {
  return useSyncExternalStore(subscribe, () => current, () => 'system');
}
