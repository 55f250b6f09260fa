import { invokeCommand, isDesktopShell } from './bridge';

// The desktop app's own settings, kept by the backend in one file so that they hold before any page
// loads (docs/capture-events.md, section 4). Outside the shell there are none.

export type ThemeChoice = 'system' | 'light' | 'dark';
export type CallPrompt = 'off' | 'ask' | 'auto';

export interface AppSettings {
  callPrompt: CallPrompt;
  neverAskApps: string[];
  startAtLogin: boolean;
  theme: ThemeChoice;
  /** null: the build's service address. */
  serviceUrl: string | null;
}

const CHANGED_EVENT = 'app_settings://changed';

export const DEFAULT_APP_SETTINGS: Readonly<AppSettings> = Object.freeze({
  callPrompt: 'ask',
  neverAskApps: [],
  startAtLogin: false,
  theme: 'system',
  serviceUrl: null,
});

const oneOf = <T extends string>(value: unknown, allowed: readonly T[], fallback: T): T =>
  allowed.includes(value as T) ? (value as T) : fallback;

export function isThemeChoice(value: unknown): value is ThemeChoice {
  return value === 'system' || value === 'light' || value === 'dark';
}

/** The backend's object, each key checked; a missing or odd value takes its default. */
export function parseAppSettings(value: unknown): AppSettings {
  const given = value && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  return {
    callPrompt: oneOf(given.callPrompt, ['off', 'ask', 'auto'] as const, DEFAULT_APP_SETTINGS.callPrompt),
    neverAskApps: Array.isArray(given.neverAskApps) ? given.neverAskApps.filter((a): a is string => typeof a === 'string') : [],
    startAtLogin: given.startAtLogin === true,
    theme: isThemeChoice(given.theme) ? given.theme : DEFAULT_APP_SETTINGS.theme,
    serviceUrl: typeof given.serviceUrl === 'string' && given.serviceUrl !== '' ? given.serviceUrl : null,
  };
}

/** The settings, or null outside the shell. Rejects with the backend's reason. */
export async function getAppSettings(): Promise<AppSettings | null> {
  if (!isDesktopShell()) return null;
  return parseAppSettings(await invokeCommand('get_app_settings'));
}

/** Changes the given keys; resolves to the whole object after the change. Rejects with the backend's reason. */
export async function setAppSettings(settings: Partial<AppSettings>): Promise<AppSettings> {
  return parseAppSettings(await invokeCommand('set_app_settings', { settings }));
}

/** Follows changes made anywhere (another window, the status icon). Returns the unsubscribe. */
export function onAppSettingsChanged(handler: (settings: AppSettings) => void): () => void {
  const bridge = isDesktopShell() ? window.__LUMRA_BRIDGE__ : undefined;
  if (!bridge) return () => undefined;
  let stop: (() => void) | null = null;
  let stopped = false;
  void bridge
    .listen(CHANGED_EVENT, (payload) => handler(parseAppSettings(payload)))
    .then((unlisten) => {
      if (stopped) unlisten();
      else stop = unlisten;
    })
    .catch(() => undefined);
  return () => {
    stopped = true;
    stop?.();
  };
}
