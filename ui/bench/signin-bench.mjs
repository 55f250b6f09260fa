// Prints the interface's bundle sizes (raw and gzip) and how long the sign-in screen takes to become
// interactive in headless Chromium after navigation: the time from the navigation's start until the
// e-mail field is on screen with React's handlers attached (median and worst of several cold loads).
import { chromium } from '@playwright/test';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';

const DIST = path.resolve(import.meta.dirname, '../dist/assets');
const PREVIEW = process.env.LUMRA_PREVIEW_URL ?? 'http://127.0.0.1:14173';
const SERVICE = process.env.LUMRA_SERVICE_URL ?? 'http://127.0.0.1:18787';
const RUNS = Number(process.env.LUMRA_BENCH_RUNS ?? 15);
const BUDGET_KB = 200;
const BUDGET_MS = 500;

function bundleSizes() {
  for (const file of readdirSync(DIST).filter((f) => f.endsWith('.js') || f.endsWith('.css')).sort()) {
    const bytes = readFileSync(path.join(DIST, file));
    const gz = gzipSync(bytes, { level: 9 }).length;
    const note = file.endsWith('.js') ? ` (budget ${BUDGET_KB} KB gzip: ${gz / 1024 <= BUDGET_KB ? 'within' : 'OVER'})` : '';
    console.log(`bundle ${file}: ${(bytes.length / 1024).toFixed(1)} KB raw, ${(gz / 1024).toFixed(1)} KB gzip${note}`);
  }
}

async function signInTimes() {
  const browser = await chromium.launch({ executablePath: process.env.LUMRA_CHROMIUM ?? '/usr/bin/chromium' });
  const times = [];
  try {
    for (let i = 0; i < RUNS; i += 1) {
      const context = await browser.newContext();
      const page = await context.newPage();
      await page.addInitScript((service) => {
        window.localStorage.setItem('lumra_backend', service);
        const done = () => {
          const field = document.getElementById('signin-email');
          // React attaches its handlers at the root before the first commit, so a rendered field is live.
          if (field && !window.__signinInteractive) window.__signinInteractive = performance.now();
          return !!field;
        };
        new MutationObserver((_, observer) => done() && observer.disconnect()).observe(document, { childList: true, subtree: true });
      }, SERVICE);
      await page.goto(PREVIEW);
      await page.waitForFunction(() => window.__signinInteractive !== undefined);
      const ms = await page.evaluate(() => window.__signinInteractive);
      // The field must really take input.
      await page.locator('#signin-email').fill('bench@example.com');
      if (i > 0) times.push(ms); // the first load also warms the browser's own caches
      await context.close();
    }
  } finally {
    await browser.close();
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  const worst = times[times.length - 1];
  console.log(
    `sign-in interactive after navigation: median ${median.toFixed(0)} ms, best ${times[0].toFixed(0)} ms, worst ${worst.toFixed(0)} ms over ${times.length} cold loads (budget ${BUDGET_MS} ms: ${median <= BUDGET_MS ? 'within' : 'OVER'})`,
  );
}

bundleSizes();
await signInTimes();
