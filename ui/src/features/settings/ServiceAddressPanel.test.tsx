import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { installFakeShell, type Answer } from '../../test/fakeShell';
import { ServiceAddressPanel } from './ServiceAddressPanel';

const BUILT = 'http://127.0.0.1:8787';

function shell(answers: Record<string, Answer> = {}) {
  return installFakeShell({
    'plugin:service|address': () => ({ url: BUILT, source: 'build', built: BUILT }),
    'set_app_settings': (args) => ({ serviceUrl: (args?.settings as { serviceUrl: unknown }).serviceUrl }),
    ...answers,
  });
}

describe('ServiceAddressPanel', () => {
  it('is not shown outside the desktop app', () => {
    const { container } = render(<ServiceAddressPanel />);
    expect(container).toBeEmptyDOMElement();
  });

  it('checks the address typed, saying why a service does not answer, and saves it with a reload', async () => {
    const fake = shell({
      'plugin:service|check': (args) =>
        args?.url === 'https://lumra.example' ? { reachable: true } : { reachable: false, reason: 'host name not found' },
    });
    const reload = vi.fn();
    const user = userEvent.setup();
    render(<ServiceAddressPanel reload={reload} />);
    const field = await screen.findByRole('textbox', { name: 'Address' });
    expect(field).toHaveAttribute('placeholder', BUILT);

    await user.type(field, 'https://lumra.invalid/');
    await user.click(screen.getByRole('button', { name: 'Check' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Lumra could not reach the service at https://lumra.invalid (host name not found).',
    );

    await user.clear(field);
    await user.type(field, 'https://lumra.example');
    await user.click(screen.getByRole('button', { name: 'Check' }));
    expect(await screen.findByRole('status')).toHaveTextContent('Lumra reached the service at https://lumra.example.');

    await user.click(screen.getByRole('button', { name: 'Save address' }));
    expect(fake.invoke).toHaveBeenCalledWith('set_app_settings', { settings: { serviceUrl: 'https://lumra.example' } });
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('saves an empty field as the built-in address, and tells the rule a refused address breaks', async () => {
    const fake = shell({
      'plugin:service|address': () => ({ url: 'https://saved.example', source: 'settings', built: BUILT }),
      'set_app_settings': (args) => {
        if ((args?.settings as { serviceUrl: unknown }).serviceUrl !== null)
          throw 'invalid args `settings` for command `set_app_settings`: `serviceUrl` must use https unless it is on this machine';
        return {};
      },
    });
    const reload = vi.fn();
    const user = userEvent.setup();
    render(<ServiceAddressPanel reload={reload} />);
    const field = await screen.findByRole('textbox', { name: 'Address' });
    expect(field).toHaveValue('https://saved.example');

    await user.clear(field);
    await user.type(field, 'http://example.com');
    await user.click(screen.getByRole('button', { name: 'Save address' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('The address must use https unless it is on this machine.');
    expect(reload).not.toHaveBeenCalled();

    await user.clear(field);
    await user.click(screen.getByRole('button', { name: 'Save address' }));
    expect(fake.invoke).toHaveBeenLastCalledWith('set_app_settings', { settings: { serviceUrl: null } });
    expect(reload).toHaveBeenCalledTimes(1);
  });
});
