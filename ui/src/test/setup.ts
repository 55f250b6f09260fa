import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import { resetConnectivityForTests } from '../lib/connectivity';

// jsdom has no modal dialogs: enough of one for the components — showModal opens and focuses the
// first control, Escape sends `cancel` to the topmost open dialog, close() closes.
if (typeof HTMLDialogElement !== 'undefined' && !HTMLDialogElement.prototype.showModal) {
  HTMLDialogElement.prototype.showModal = function showModal(this: HTMLDialogElement) {
    this.open = true;
    this.querySelector<HTMLElement>('button, input, select, textarea, a[href], [tabindex]')?.focus();
  };
  HTMLDialogElement.prototype.close = function close(this: HTMLDialogElement) {
    if (!this.open) return;
    this.open = false;
    this.dispatchEvent(new Event('close'));
  };
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    const dialog = [...document.querySelectorAll('dialog')].filter((d) => d.open).pop();
    if (!dialog) return;
    const cancel = new Event('cancel', { cancelable: true });
    dialog.dispatchEvent(cancel);
    if (!cancel.defaultPrevented) dialog.close();
  });
}

afterEach(() => {
  cleanup();
  resetConnectivityForTests();
  // Node-environment tests have no window.
  if (typeof window === 'undefined' || typeof window.localStorage?.clear !== 'function') return;
  window.localStorage.clear();
  window.sessionStorage?.clear();
  delete window.__LUMRA_BRIDGE__;
});
