import { afterEach, describe, expect, it } from 'vitest';
import { installFakeShell } from '../test/fakeShell';
import { chooseTheme, installTheme } from './theme';

const shown = () => document.documentElement.dataset.theme ?? 'system';
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
let stop = () => undefined as void;

afterEach(() => {
  stop();
  delete document.documentElement.dataset.theme;
});

describe('theme in a browser', () => {
  it('starts from the stored choice and keeps a new one in local storage', async () => {
    window.localStorage.setItem('lumra_theme', 'dark');
    stop = installTheme();
    expect(shown()).toBe('dark');
    await chooseTheme('light');
    expect(shown()).toBe('light');
    expect(window.localStorage.getItem('lumra_theme')).toBe('light');
    // The default needs no key (nothing is left behind when the account's keys are cleared).
    await chooseTheme('system');
    expect(shown()).toBe('system');
    expect(window.localStorage.getItem('lumra_theme')).toBeNull();
  });

  it('treats an unknown stored value as the system scheme', () => {
    window.localStorage.setItem('lumra_theme', 'sepia');
    stop = installTheme();
    expect(shown()).toBe('system');
  });
});

describe('theme in the desktop app', () => {
  it("takes the backend's setting over the stored copy and follows its changes", async () => {
    window.localStorage.setItem('lumra_theme', 'light');
    const shell = installFakeShell({ get_app_settings: () => ({ theme: 'dark', callPrompt: 'ask' }) });
    stop = installTheme();
    expect(shown()).toBe('light');
    await settle();
    expect(shown()).toBe('dark');
    shell.emit('app_settings://changed', { theme: 'light' });
    expect(shown()).toBe('light');
    expect(window.localStorage.getItem('lumra_theme')).toBe('light');
  });

  it('saves through set_app_settings, and shows the previous theme again when the backend refuses', async () => {
    let refuse = false;
    const shell = installFakeShell({
      get_app_settings: () => ({ theme: 'system' }),
      set_app_settings: (args) => {
        if (refuse) throw 'write settings: No space left on device';
        return { theme: (args?.settings as { theme: string }).theme };
      },
    });
    stop = installTheme();
    await settle();
    await chooseTheme('dark');
    expect(shell.invoke).toHaveBeenCalledWith('set_app_settings', { settings: { theme: 'dark' } });
    expect(shown()).toBe('dark');
    refuse = true;
    await expect(chooseTheme('light')).rejects.toBe('write settings: No space left on device');
    expect(shown()).toBe('dark');
  });
});
