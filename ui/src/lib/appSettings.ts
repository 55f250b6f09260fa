import { useCallback, useEffect, useState } from 'react';
import { chosenMicrophone, type bridge as wire } from '@lumra/contracts';
import { invokeCommand, isDesktopShell, listenToShell } from './bridge';

// The desktop app's own settings, kept by the backend in one file so that they hold before any page
// loads (docs/capture-events.md, section 4). Outside the shell there are none.

export type ThemeChoice = wire.ThemeChoice;
export type CallPrompt = wire.CallPrompt;
/** What a recording started without the page (the call prompt, the status icon) records; the dock writes it. */
export type RecordSources = wire.RecordSources;
export type AppSettings = wire.AppSettings;

const CHANGED_EVENT = 'app_settings://changed';

export const DEFAULT_RECORD_SOURCES: Readonly<RecordSources> = Object.freeze({ system: true, microphone: true, micDevice: null, enhancedEchoCancel: false });

export const DEFAULT_APP_SETTINGS: Readonly<AppSettings> = Object.freeze({
  callPrompt: 'ask',
  neverAskApps: [],
  startAtLogin: false,
  theme: 'system',
  serviceUrl: null,
  recordSources: DEFAULT_RECORD_SOURCES,
});

const oneOf = <T extends string>(value: unknown, allowed: readonly T[], fallback: T): T =>
  allowed.includes(value as T) ? (value as T) : fallback;

export function isThemeChoice(value: unknown): value is ThemeChoice {
  return value === 'system' || value === 'light' || value === 'dark';
}

function parseRecordSources(value: unknown): RecordSources {
  const given = value && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  return {
    system: given.system !== false,
    microphone: given.microphone !== false,
    micDevice: chosenMicrophone(given.micDevice),
    enhancedEchoCancel: given.enhancedEchoCancel === true,
  };
}

/** The backend's object, each key checked; a missing or odd value takes its default. */
export function parseAppSettings(value: unknown): AppSettings {
  const given = value && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  return {
    callPrompt: oneOf(given.callPrompt, ['off', 'ask', 'auto'] as const, DEFAULT_APP_SETTINGS.callPrompt),
    neverAskApps: Array.isArray(given.neverAskApps) ? given.neverAskApps.filter((a): a is string => typeof a === 'string' && a !== '') : [],
    startAtLogin: given.startAtLogin === true,
    theme: isThemeChoice(given.theme) ? given.theme : DEFAULT_APP_SETTINGS.theme,
    serviceUrl: typeof given.serviceUrl === 'string' && given.serviceUrl !== '' ? given.serviceUrl : null,
    recordSources: parseRecordSources(given.recordSources),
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
  return listenToShell(CHANGED_EVENT, (payload) => handler(parseAppSettings(payload)));
}

export interface AppSettingsState {
  /** Null while loading, outside the desktop app, or when the backend could not answer (see `error`). */
  settings: AppSettings | null;
  /** The backend's reason when loading failed. */
  error: unknown;
  /** Changes the given keys; rejects with the backend's reason (the settings then stay as they were). */
  update(change: Partial<AppSettings>): Promise<void>;
}

/** The app's settings for a screen, following every change made elsewhere. */
export function useAppSettings(): AppSettingsState {
  const [settings, setSettings] = useState<AppSettings | null>(null);
  const [error, setError] = useState<unknown>(null);

  useEffect(() => {
    if (!isDesktopShell()) return;
    let live = true;
    const stop = onAppSettingsChanged((changed) => setSettings(changed));
    getAppSettings().then(
      // A change heard meanwhile is newer than this answer.
      (loaded) => live && setSettings((known) => known ?? loaded),
      (err: unknown) => live && setError(err),
    );
    return () => {
      live = false;
      stop();
    };
  }, []);

  const update = useCallback(async (change: Partial<AppSettings>) => {
    setSettings(await setAppSettings(change));
  }, []);

  return { settings, error, update };
}
