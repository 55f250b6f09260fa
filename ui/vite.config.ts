/// <reference types="vitest/config" />
import { defineConfig, loadEnv } from 'vite';
import react from '@vitejs/plugin-react';

// Build settings come from the environment (or ui/.env.local):
//   VITE_LUMRA_SERVICE_URL   default origin of the service API
//   LUMRA_BLOB_API_URL       storage API the recordings are stored in (default: the service's own /blob)
//   VITE_POSTHOG_KEY / VITE_POSTHOG_HOST   product analytics; off when no key is set
export const DEFAULT_SERVICE_URL = 'http://127.0.0.1:8787';

export default defineConfig(({ mode }) => {
  const env = { ...loadEnv(mode, process.cwd(), ''), ...process.env };
  const serviceUrl = env.VITE_LUMRA_SERVICE_URL || DEFAULT_SERVICE_URL;
  return {
    plugins: [react()],
    base: './',
    define: {
      'import.meta.env.VITE_LUMRA_SERVICE_URL': JSON.stringify(serviceUrl),
      'import.meta.env.VITE_LUMRA_BLOB_API_URL': JSON.stringify(env.LUMRA_BLOB_API_URL ?? ''),
    },
    build: {
      target: 'es2022',
      // The window's WebKitGTK and the test Chromium both know light-dark(): keep it as written, so a
      // token resolves where it is used (a part with its own colour scheme gets that scheme's value).
      cssTarget: ['chrome123', 'safari17.5'],
      cssCodeSplit: false,
      modulePreload: false,
      assetsInlineLimit: 0,
      rolldownOptions: { output: { codeSplitting: false } },
    },
    test: {
      environment: 'jsdom',
      setupFiles: ['./src/test/setup.ts'],
      include: ['src/**/*.test.{ts,tsx}', 'eslint/**/*.test.js'],
      restoreMocks: true,
      // Component tests type and click through whole forms; on a busy two-core machine some take
      // several seconds, which says nothing about the interface.
      testTimeout: 20_000,
    },
  };
});
