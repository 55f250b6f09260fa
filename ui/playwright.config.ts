import { defineConfig } from '@playwright/test';

// The browser tests run against the built interface (vite preview) and a running stand-in service;
// scripts/test-ui.sh starts both and passes their addresses here.
const previewUrl = process.env.LUMRA_PREVIEW_URL ?? 'http://127.0.0.1:14173';

export default defineConfig({
  testDir: './e2e',
  outputDir: './test-results',
  fullyParallel: false,
  workers: 1,
  retries: 0,
  timeout: 30_000,
  reporter: [['list']],
  use: {
    baseURL: previewUrl,
    browserName: 'chromium',
    launchOptions: { executablePath: process.env.LUMRA_CHROMIUM ?? '/usr/bin/chromium' },
    viewport: { width: 1280, height: 820 },
    trace: 'off',
    screenshot: 'only-on-failure',
  },
});
