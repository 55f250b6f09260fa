import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';

afterEach(() => {
  cleanup();
  // Node-environment tests have no window.
  if (typeof window === 'undefined' || typeof window.localStorage?.clear !== 'function') return;
  window.localStorage.clear();
  window.sessionStorage?.clear();
  delete window.__LUMRA_BRIDGE__;
});
