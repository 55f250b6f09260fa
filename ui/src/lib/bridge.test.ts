import { describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../test/fakeShell';
import {
  channelFilePath,
  installDeepLinkIntake,
  invokeCommand,
  loadInputDevices,
  loadOutputDevices,
  runUpdaterCheck,
  screenRecordingAllowed,
  secretGet,
  startCapture,
  stopCapture,
} from './bridge';

describe('channelFilePath', () => {
  it.each([
    ['/x/rec.wav', 'mic', '/x/rec.mic.wav'],
    ['/x/rec', 'sys', '/x/rec.sys.wav'],
    ['/x/a.wav.bak', 'sys', '/x/a.wav.bak.sys.wav'],
    ['/x/rec.WAV', 'mic', '/x/rec.WAV.mic.wav'],
    ['/tmp/lumra-1.wav.wav', 'mic', '/tmp/lumra-1.wav.mic.wav'],
  ])('%s with %s gives %s', (path, label, expected) => {
    expect(channelFilePath(path, label)).toBe(expected);
  });
});

describe('device lists', () => {
  it.each([
    ['an empty text', '', { devices: [], default: '' }],
    ['an empty object', '{}', { devices: [], default: '' }],
    ['devices as an object', '{"devices":{"id":"a"},"default":"spk"}', { devices: [], default: 'spk' }],
    [
      'a full list',
      '{"devices":[{"id":"m1","name":"Built-in","extra":1},{"id":"m2","name":"Headset"}],"default":"m2"}',
      { devices: [{ id: 'm1', name: 'Built-in' }, { id: 'm2', name: 'Headset' }], default: 'm2' },
    ],
    ['text that does not parse', '{"devices":[', { devices: [], default: '' }],
    ['no result at all', null, { devices: [], default: '' }],
  ])('%s', async (_label, result, expected) => {
    installFakeShell({ list_input_devices: () => result, list_output_devices: () => result });
    await expect(loadInputDevices()).resolves.toEqual(expected);
    await expect(loadOutputDevices()).resolves.toEqual(expected);
  });

  it('a failing command yields the empty list instead of rejecting', async () => {
    installFakeShell({
      list_input_devices: () => {
        throw 'capture tool missing';
      },
    });
    await expect(loadInputDevices()).resolves.toEqual({ devices: [], default: '' });
  });
});

describe('outside the desktop shell', () => {
  it('simulates capture and grants permission without sending anything', async () => {
    const before = Date.now();
    const path = await startCapture({ system: true, microphone: true, micDevice: null });
    expect(path).toMatch(/^web-sim-\d+$/);
    expect(Number(path.slice('web-sim-'.length))).toBeGreaterThanOrEqual(before);
    await expect(stopCapture()).resolves.toBe('/tmp/lumra-web-sim.wav');
    await expect(screenRecordingAllowed()).resolves.toBe(true);
    await expect(loadInputDevices()).resolves.toEqual({ devices: [], default: '' });
  });

  it('refuses the secret store with a clear message', async () => {
    await expect(secretGet('lumra_token')).rejects.toThrow('secure storage unavailable outside the desktop app');
  });
});

describe('inside the desktop shell', () => {
  it('passes the backend error string on unchanged', async () => {
    installFakeShell({
      start_capture: () => {
        throw 'Already recording';
      },
    });
    await expect(startCapture({ system: true, microphone: true, micDevice: 'm1' })).rejects.toBe('Already recording');
  });

  it('sends commands without arguments when they take none, and sources under their key', async () => {
    const shell = installFakeShell({ stop_capture: () => '/tmp/lumra-1.wav', start_capture: () => '/tmp/lumra-1.wav' });
    await stopCapture();
    await startCapture({ system: true, microphone: true, micDevice: null });
    expect(shell.invoke.mock.calls[0]).toEqual(['stop_capture']);
    expect(shell.invoke.mock.calls[1]).toEqual(['start_capture', { sources: { system: true, microphone: true, micDevice: null } }]);
  });

  it('delivers a launch link and the same link as an event, both to the handler', async () => {
    const link = 'lumra://auth/callback?code=abc';
    const shell = installFakeShell({ 'plugin:deep-link|get_current': () => [link] });
    const handler = vi.fn();
    const intercept = vi.fn();
    await installDeepLinkIntake(handler, intercept);
    shell.emit('deep-link://new-url', [link]);
    expect(intercept).toHaveBeenCalledOnce();
    expect(handler.mock.calls).toEqual([[link], [link]]);
  });

  it('an updater failure is logged and does not throw', async () => {
    installFakeShell({
      'plugin:updater|check': () => {
        throw 'bad signature';
      },
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await expect(runUpdaterCheck()).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith('[updater] check failed (non-fatal):', 'bad signature');
  });

  it('a package-managed install says where updates come from and downloads nothing', async () => {
    const shell = installFakeShell({
      'plugin:updater|check': () => ({ updatesFrom: 'packageManager', currentVersion: '0.1.3' }),
    });
    const info = vi.spyOn(console, 'info').mockImplementation(() => undefined);
    await runUpdaterCheck();
    expect(shell.invoke).not.toHaveBeenCalledWith('plugin:updater|download_and_install');
    expect(info.mock.calls).toEqual([["[updater] updates come from the system's package manager"]]);
  });

  it('an available update is downloaded and installed in one step', async () => {
    const shell = installFakeShell({
      'plugin:updater|check': () => ({ version: '1.4.0' }),
      'plugin:updater|download_and_install': () => null,
    });
    const info = vi.spyOn(console, 'info').mockImplementation(() => undefined);
    await runUpdaterCheck();
    expect(shell.invoke).toHaveBeenCalledWith('plugin:updater|download_and_install');
    expect(info.mock.calls).toEqual([['[updater] 1.4.0 available — downloading…'], ['[updater] 1.4.0 installed; applies on next launch.']]);
  });

  it('invokeCommand rejects with a string when no shell is present', async () => {
    await expect(invokeCommand('stop_capture')).rejects.toBeTypeOf('string');
  });
});
