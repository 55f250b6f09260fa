import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import { resetConnectivityForTests } from '../lib/connectivity';

afterEach(() => {
  cleanup();
  resetConnectivityForTests();
  // Node-environment tests have no window.
  if (typeof window === 'undefined' || typeof window.localStorage?.clear !== 'function') return;
  window.localStorage.clear();
  window.sessionStorage?.clear();
  delete window.__LUMRA_BRIDGE__;
});
