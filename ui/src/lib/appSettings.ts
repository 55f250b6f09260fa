import { useCallback, useEffect, useState } from 'react';
import { invokeCommand, isDesktopShell, listenToShell } from './bridge';

// The desktop app's own settings, kept by the backend in one file so that they hold before any page has
// loaded (a hidden start, the call prompt, the window's theme). Only the desktop app has them.

export type CallPrompt = 'off' | 'ask' | 'auto';
export type Theme = 'system' | 'light' | 'dark';

export interface RecordSources {
  system: boolean;
  microphone: boolean;
  micDevice: string | null;
  enhancedEchoCancel: boolean;
}

export interface AppSettings {
  callPrompt: CallPrompt;
  /** Applications (their program name, else their own name) whose calls never ask. */
  neverAskApps: string[];
  startAtLogin: boolean;
  theme: Theme;
  /** Null: the address the app was built with. */
  serviceUrl: string | null;
  /** What a recording started without the page (the call prompt, the status icon) records. */
  recordSources: RecordSources;
}

export const APP_SETTINGS_CHANGED = 'app_settings://changed';

export const DEFAULT_APP_SETTINGS: AppSettings = Object.freeze({
  callPrompt: 'ask',
  neverAskApps: [],
  startAtLogin: false,
  theme: 'system',
  serviceUrl: null,
  recordSources: { system: true, microphone: true, micDevice: null, enhancedEchoCancel: false },
}) as AppSettings;

const CALL_PROMPTS: readonly CallPrompt[] = ['off', 'ask', 'auto'];
const THEMES: readonly Theme[] = ['system', 'light', 'dark'];

/** The backend's answer, each key checked; a missing or odd value reads as its default. */
export function readAppSettings(value: unknown): AppSettings {
  const given = value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  const sources = given.recordSources && typeof given.recordSources === 'object' ? (given.recordSources as Record<string, unknown>) : {};
  const defaults = DEFAULT_APP_SETTINGS;
  return {
    callPrompt: CALL_PROMPTS.includes(given.callPrompt as CallPrompt) ? (given.callPrompt as CallPrompt) : defaults.callPrompt,
    neverAskApps: Array.isArray(given.neverAskApps) ? given.neverAskApps.filter((a): a is string => typeof a === 'string' && a !== '') : [],
    startAtLogin: given.startAtLogin === true,
    theme: THEMES.includes(given.theme as Theme) ? (given.theme as Theme) : defaults.theme,
    serviceUrl: typeof given.serviceUrl === 'string' && given.serviceUrl ? given.serviceUrl : null,
    recordSources: {
      system: sources.system !== false,
      microphone: sources.microphone !== false,
      micDevice: typeof sources.micDevice === 'string' && sources.micDevice ? sources.micDevice : null,
      enhancedEchoCancel: sources.enhancedEchoCancel === true,
    },
  };
}

/** Null outside the desktop app. Rejects with the backend's reason. */
export async function getAppSettings(): Promise<AppSettings | null> {
  if (!isDesktopShell()) return null;
  return readAppSettings(await invokeCommand('get_app_settings'));
}

/** Changes the given keys; resolves to the whole settings after the change. Rejects with the backend's reason. */
export async function setAppSettings(change: Partial<AppSettings>): Promise<AppSettings> {
  return readAppSettings(await invokeCommand('set_app_settings', { settings: change }));
}

export interface AppSettingsState {
  /** Null while loading, outside the desktop app, or when the backend could not answer (see `error`). */
  settings: AppSettings | null;
  /** The backend's reason when loading failed. */
  error: unknown;
  /** Changes the given keys; rejects with the backend's reason (the settings then stay as they were). */
  update(change: Partial<AppSettings>): Promise<void>;
}

/** The app's settings, following every change made elsewhere (another window, the status icon). */
export function useAppSettings(): AppSettingsState {
  const [settings, setSettings] = useState<AppSettings | null>(null);
  const [error, setError] = useState<unknown>(null);

  useEffect(() => {
    if (!isDesktopShell()) return;
    let live = true;
    const stop = listenToShell(APP_SETTINGS_CHANGED, (payload) => live && setSettings(readAppSettings(payload)));
    getAppSettings().then(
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
