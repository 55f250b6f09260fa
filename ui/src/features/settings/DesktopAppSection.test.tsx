import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { installFakeShell } from '../../test/fakeShell';
import { DesktopAppSection, NOT_IN_DESKTOP_APP, addApp } from './DesktopAppSection';

/** A backend that keeps the settings as the real one does: a change answers the whole object. */
function settingsShell(initial: Record<string, unknown> = {}) {
  let kept: Record<string, unknown> = { callPrompt: 'ask', neverAskApps: [], startAtLogin: false, theme: 'system', serviceUrl: null, ...initial };
  const fake = installFakeShell({
    get_app_settings: () => kept,
    set_app_settings: (args) => {
      const change = args!.settings as Record<string, unknown>;
      if ('neverAskApps' in change && !Array.isArray(change.neverAskApps)) throw 'invalid args `settings` for command `set_app_settings`: neverAskApps';
      kept = { ...kept, ...change };
      return kept;
    },
  });
  return { fake, kept: () => kept };
}

describe('the desktop app’s settings', () => {
  it('show the kept settings, default Ask, and change each one through the backend', async () => {
    const { fake, kept } = settingsShell({ neverAskApps: ['zoom'] });
    const user = userEvent.setup();
    render(<DesktopAppSection />);
    const group = screen.getByRole('group', { name: 'When a call starts' });
    expect(await within(group).findByRole('radio', { name: /^Ask/ })).toBeChecked();

    await user.click(within(group).getByRole('radio', { name: /^Record automatically/ }));
    expect(fake.invoke).toHaveBeenCalledWith('set_app_settings', { settings: { callPrompt: 'auto' } });
    expect(within(group).getByRole('radio', { name: /^Record automatically/ })).toBeChecked();

    const field = screen.getByRole('textbox', { name: 'Never ask for these apps' });
    await user.type(field, ' Firefox {Enter}');
    await user.type(field, 'ZOOM');
    await user.click(screen.getByRole('button', { name: 'Add app' }));
    expect(kept().neverAskApps).toEqual(['zoom', 'Firefox']);
    await user.click(screen.getByRole('button', { name: 'Ask again for zoom' }));
    expect(kept().neverAskApps).toEqual(['Firefox']);
    expect(within(screen.getByRole('list', { name: 'Apps never asked about' })).getAllByRole('listitem')).toHaveLength(1);

    await user.click(screen.getByRole('switch', { name: /Start Lumra when I log in/ }));
    expect(kept().startAtLogin).toBe(true);
  });

  it('follow a change made elsewhere (another window, the status icon)', async () => {
    const { fake } = settingsShell();
    render(<DesktopAppSection />);
    expect(await screen.findByRole('radio', { name: /^Ask/ })).toBeChecked();
    act(() => fake.emit('app_settings://changed', { callPrompt: 'off', neverAskApps: [], startAtLogin: true }));
    expect(screen.getByRole('radio', { name: /^Off/ })).toBeChecked();
    expect(screen.getByRole('switch', { name: /Start Lumra when I log in/ })).toBeChecked();
  });

  it('a change the backend refuses says why and leaves the settings as they were', async () => {
    installFakeShell({
      get_app_settings: () => ({ callPrompt: 'ask' }),
      set_app_settings: () => {
        throw 'invalid args `settings` for command `set_app_settings`: startAtLogin: could not write the autostart entry';
      },
    });
    const user = userEvent.setup();
    render(<DesktopAppSection />);
    await user.click(await screen.findByRole('switch', { name: /Start Lumra when I log in/ }));
    expect(await screen.findByRole('alert')).toHaveTextContent('could not write the autostart entry');
    expect(screen.getByRole('switch', { name: /Start Lumra when I log in/ })).not.toBeChecked();
  });

  it('in a browser, everything is shown disabled with the reason', () => {
    render(<DesktopAppSection />);
    expect(screen.getByText(NOT_IN_DESKTOP_APP)).toBeInTheDocument();
    for (const radio of screen.getAllByRole('radio')) expect(radio).toBeDisabled();
    expect(screen.getByRole('switch', { name: /Start Lumra when I log in/ })).toBeDisabled();
    expect(screen.getByRole('textbox', { name: 'Never ask for these apps' })).toBeDisabled();
  });

  it.each([
    [['zoom'], '  Teams ', ['zoom', 'Teams']],
    [['zoom'], 'Zoom', ['zoom']],
    [['zoom'], '   ', ['zoom']],
  ])('addApp(%j, %j) is %j', (apps, typed, expected) => {
    expect(addApp(apps, typed)).toEqual(expected);
  });
});
