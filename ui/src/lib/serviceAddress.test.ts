import { afterEach, describe, expect, it } from 'vitest';
import { installFakeShell } from '../test/fakeShell';
import { loadServiceAddress, resetServiceAddress } from './serviceAddress';
import { serviceBaseUrl } from './session';

describe('the service address', () => {
  afterEach(() => {
    resetServiceAddress();
    localStorage.clear();
  });

  it('inside the desktop app is the app’s, which the lumra_backend key still overrides', async () => {
    installFakeShell({
      'plugin:service|address': () => ({ url: 'https://saved.example/', source: 'settings', built: 'http://127.0.0.1:8787' }),
    });
    expect(serviceBaseUrl()).toBe('http://127.0.0.1:8787');
    await loadServiceAddress();
    expect(serviceBaseUrl()).toBe('https://saved.example');
    localStorage.setItem('lumra_backend', 'http://127.0.0.1:9999');
    expect(serviceBaseUrl()).toBe('http://127.0.0.1:9999');
  });

  it('stays the build’s when the app cannot say', async () => {
    installFakeShell({ 'plugin:service|address': () => ({ url: 'not a url' }) });
    await loadServiceAddress();
    expect(serviceBaseUrl()).toBe('http://127.0.0.1:8787');
  });
});
