// Prints how the interface holds up with a year of meetings, in headless Chromium against the
// stand-in service (its test hooks plant the data): the vault with 1,000 and 5,000 meetings (first
// render, each page append while scrolling to the end, long tasks, DOM size), the action board with
// 2,000 items (one tick), a 2,000-line transcript (showing it, opening the editor, keystrokes), and the
// player with a 30-minute recording (download, then Play to sound).
// Input-to-paint times come from the browser's Event Timing entries; render times from the reply's
// arrival (Resource Timing) to the next frame after the page changed.
import { chromium } from '@playwright/test';

const PREVIEW = process.env.LUMRA_PREVIEW_URL ?? 'http://127.0.0.1:14173';
const SERVICE = process.env.LUMRA_SERVICE_URL ?? 'http://127.0.0.1:18787';
const PASSWORD = 'a bench password';
const PLANT_BATCH = 1000;
const GOALS = { firstRender: 150, append: 60, longTask: 100, board: 50, editorOpen: 500, keystroke: 30, playerStart: 1000 };

async function call(method, path, body) {
  const response = await fetch(`${SERVICE}${path}`, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${await response.text()}`);
  return response.json();
}

async function account(tag) {
  const email = `bench-${tag}-${Date.now()}@example.com`;
  await call('POST', '/api/auth/signup', { email, password: PASSWORD });
  const { code } = await call('GET', `/__test/mail?email=${encodeURIComponent(email)}&purpose=verify`);
  const { token } = await call('POST', '/api/auth/verify', { email, code });
  return { email, token };
}

const OWNERS = ['Ana', 'Bo', 'Chidi', 'Dana', 'Eitan', 'Farah', null, 'Gus'];

/** `count` meetings, planted a thousand at a time, a minute apart. */
async function plantMeetings(email, count) {
  const start = Date.now();
  for (let done = 0; done < count; done += PLANT_BATCH) {
    const n = Math.min(PLANT_BATCH, count - done);
    await call('POST', '/__test/meetings', {
      email,
      count: n,
      title: 'Weekly sync with the platform team',
      source: 'desktop',
      durationSeconds: 1800,
      createdAt: new Date(start - done * 60_000).toISOString(),
    });
  }
}

/** 200 meetings of 10 action items each, and one meeting with a 2,000-line transcript. */
async function plantBoardAndTranscript(email) {
  const meetings = Array.from({ length: 200 }, (_, m) => ({
    title: `Planning session ${m + 1}`,
    summary: {
      title: '',
      summaryHtml: '<p>Planning.</p>',
      actionItems: Array.from({ length: 10 }, (_, i) => ({
        id: `a${m}-${i}`,
        task: `Follow up on item ${i + 1} of planning session ${m + 1}`,
        owner: OWNERS[(m + i) % OWNERS.length],
        completed: false,
      })),
    },
  }));
  await call('POST', '/__test/meetings', { email, meetings });
  const speakers = ['Ana', 'Bo', 'Chidi'];
  const segments = Array.from({ length: 2000 }, (_, i) => ({
    speaker: speakers[i % 3],
    text: `Line ${i + 1}: we went over the rollout plan, the risks we see and who follows up on each of them.`,
    startMs: i * 4000,
    endMs: i * 4000 + 3800,
  }));
  const detail = await call('POST', '/__test/meetings', {
    email,
    title: 'All-hands with a long transcript',
    summary: { title: '', summaryHtml: '<p>Long.</p>', actionItems: [] },
    transcript: { segments },
  });
  return detail.meeting.id;
}

async function openPage(browser, token) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  await page.addInitScript(
    ({ service, value }) => {
      window.localStorage.setItem('lumra_backend', service);
      window.localStorage.setItem('lumra_token', value);
      window.__longTasks = [];
      window.__events = [];
      new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask', buffered: true });
      new PerformanceObserver((list) =>
        window.__events.push(...list.getEntries().map((e) => ({ name: e.name, duration: e.duration, interactionId: e.interactionId }))),
      ).observe({ type: 'event', durationThreshold: 16, buffered: true });
      // The time of the next frame after the first change of the page that matches `test`.
      window.__nextFrameAfter = (test) =>
        new Promise((resolve) => {
          const done = () => requestAnimationFrame(() => resolve(performance.now()));
          if (test()) return done();
          const observer = new MutationObserver(() => {
            if (!test()) return;
            observer.disconnect();
            done();
          });
          observer.observe(document, { childList: true, subtree: true, attributes: true });
        });
      window.__nextFrameAfter(() => !!document.querySelector('[aria-label="Meetings"] [role="listitem"]')).then((t) => (window.__firstCardsAt = t));
    },
    { service: SERVICE, value: token },
  );
  return { context, page };
}

const fmt = (ms) => `${ms.toFixed(0)} ms`;
const verdict = (ms, goal) => `(goal ≤ ${goal} ms: ${ms <= goal ? 'met' : 'MISSED'})`;
const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)] ?? 0, worst: sorted[sorted.length - 1] ?? 0 };
};

async function vault(browser, label, count) {
  const { email, token } = await account(`vault${count}`);
  await plantMeetings(email, count);
  const { context, page } = await openPage(browser, token);
  await page.goto(`${PREVIEW}/dashboard?tab=vault`);
  const painted = await (await page.waitForFunction(() => window.__firstCardsAt)).jsonValue();
  const first = await page.evaluate((paintedAt) => {
    const reply = performance.getEntriesByType('resource').find((e) => e.name.includes('/api/meetings?limit=50&offset=0'));
    return { render: paintedAt - reply.responseEnd, fromNavigation: paintedAt };
  }, painted);
  const nodesFirst = await page.evaluate(() => document.getElementsByTagName('*').length);

  // Scroll to the end the way a reader does, a screen at a time, until every page has arrived.
  const appends = await page.evaluate(async (total) => {
    const scroller = document.querySelector('main.content');
    const list = () => document.querySelector('[aria-label="Meetings"]');
    const heightOf = () => list().style.height || String(list().childElementCount);
    const times = [];
    window.__longTasks.length = 0;
    const pages = Math.ceil(total / 50) - 1;
    let seen = 1;
    while (seen <= pages) {
      const before = heightOf();
      const grown = window.__nextFrameAfter(() => heightOf() !== before);
      scroller.scrollTop = scroller.scrollHeight;
      const paintedAt = await Promise.race([grown, new Promise((r) => setTimeout(() => r(null), 4000))]);
      if (paintedAt === null) break;
      const reply = performance
        .getEntriesByType('resource')
        .filter((e) => e.name.includes('/api/meetings?limit=50&offset=') && !e.name.includes('offset=0'))
        .at(-1);
      times.push({ page: seen + 1, ms: paintedAt - reply.responseEnd });
      seen += 1;
      await new Promise((r) => setTimeout(r, 30));
    }
    // A last pass back up and down through the whole list, as a reader looking for one meeting does.
    for (let y = scroller.scrollHeight; y >= 0; y -= 700) {
      scroller.scrollTop = y;
      await new Promise((r) => requestAnimationFrame(r));
    }
    return { times, longTasks: [...window.__longTasks] };
  }, count);
  const nodesEnd = await page.evaluate(() => document.getElementsByTagName('*').length);
  const cards = await page.locator('[aria-label="Meetings"] [role="listitem"]').count();
  await context.close();

  const ms = appends.times.map((t) => t.ms);
  const { median, worst } = stats(ms);
  const firstTen = stats(ms.slice(0, 10)).median;
  const lastTen = stats(ms.slice(-10)).median;
  const long = appends.longTasks.filter((d) => d > GOALS.longTask);
  console.log(`vault, ${label}:`);
  console.log(`  first render (list reply → cards painted): ${fmt(first.render)} ${verdict(first.render, GOALS.firstRender)}; navigation → cards ${fmt(first.fromNavigation)}`);
  console.log(
    `  page append (reply → painted), ${ms.length} pages: median ${fmt(median)}, worst ${fmt(worst)}; first ten ${fmt(firstTen)}, last ten ${fmt(lastTen)} ${verdict(worst, GOALS.append)}`,
  );
  console.log(
    `  long tasks while scrolling: ${appends.longTasks.length} over 50 ms, ${long.length} over ${GOALS.longTask} ms (longest ${fmt(Math.max(0, ...appends.longTasks))})`,
  );
  console.log(`  DOM elements: ${nodesFirst} at the first page, ${nodesEnd} with all ${count} loaded (${cards} cards rendered)`);
  return { nodesEnd };
}

async function board(browser, token) {
  const { context, page } = await openPage(browser, token);
  await page.goto(`${PREVIEW}/dashboard?tab=actions`);
  await page.getByText('2000 open across all meetings').waitFor({ timeout: 20_000 });
  await page.waitForTimeout(500);
  const nodes = await page.evaluate(() => document.getElementsByTagName('*').length);
  const ticks = [];
  for (let i = 0; i < 5; i += 1) {
    await page.evaluate(() => {
      window.__events.length = 0;
      window.__longTasks.length = 0;
    });
    await page.getByRole('checkbox').nth(i * 2 + 1).click();
    await page.waitForTimeout(1500);
    ticks.push(
      await page.evaluate(() => ({
        input: Math.max(0, ...window.__events.filter((e) => e.name === 'click' || e.name === 'pointerup').map((e) => e.duration)),
        longTasks: window.__longTasks.filter((d) => d > 100).length,
      })),
    );
  }
  await context.close();
  const { median, worst } = stats(ticks.map((t) => t.input));
  console.log('action board, 2,000 items:');
  console.log(
    `  one tick (click → painted): median ${fmt(median)}, worst ${fmt(worst)} ${verdict(worst, GOALS.board)}; long tasks over 100 ms in the 1.5 s after: ${ticks.map((t) => t.longTasks).join(', ')}; DOM elements ${nodes}`,
  );
}

async function transcript(browser, token, meetingId) {
  const { context, page } = await openPage(browser, token);
  await page.goto(`${PREVIEW}/dashboard?tab=vault&meeting=${meetingId}`);
  const show = page.getByRole('button', { name: 'Show full transcript' });
  await show.waitFor();
  const shown = page.evaluate(() => window.__nextFrameAfter(() => !!document.querySelector('.transcript li')));
  const showStart = await page.evaluate(() => performance.now());
  await show.click();
  const showMs = (await shown) - showStart;
  const opened = page.evaluate(() => window.__nextFrameAfter(() => !!document.querySelector('form[aria-label="Edit transcript"]')));
  const openStart = await page.evaluate(() => performance.now());
  await page.getByRole('button', { name: 'Edit transcript' }).click();
  const openMs = (await opened) - openStart;
  const nodes = await page.evaluate(() => document.getElementsByTagName('*').length);
  await page.getByRole('button', { name: /^Edit line 3\b/ }).click();
  const text = page.getByRole('textbox', { name: 'Text' });
  await text.focus();
  await page.evaluate(() => (window.__events.length = 0));
  await text.press('End');
  await page.keyboard.type(' and one more remark typed for the benchmark', { delay: 40 });
  await page.waitForTimeout(300);
  const keys = await page.evaluate(() => {
    const byInteraction = new Map();
    // One keystroke is one interaction (its keydown, input and keyup share an id).
    for (const e of window.__events) {
      if (!e.interactionId) continue;
      byInteraction.set(e.interactionId, Math.max(byInteraction.get(e.interactionId) ?? 0, e.duration));
    }
    return [...byInteraction.values()];
  });
  await context.close();
  // Event Timing reports only events over 16 ms; the others were within one frame.
  const typed = ' and one more remark typed for the benchmark'.length;
  const { median, worst } = stats([...keys, ...Array(Math.max(0, typed - keys.length)).fill(16)]);
  console.log('transcript, 2,000 lines:');
  console.log(`  show the transcript (click → painted): ${fmt(showMs)}`);
  console.log(`  open the editor (click → painted): ${fmt(openMs)} ${verdict(openMs, GOALS.editorOpen)}; DOM elements ${nodes}`);
  console.log(
    `  keystroke (input → painted), ${typed} keys: ${keys.length} over 16 ms; median ${fmt(median)} (16 = within a frame), worst ${fmt(worst)} ${verdict(worst, GOALS.keystroke)}`,
  );
}

/** A meeting with a 30-minute recording: its download, then Play to sound (the media's `playing`). */
async function player(browser) {
  const { email, token } = await account('player');
  const detail = await call('POST', '/__test/meetings', { email, title: 'Half-hour call', audio: { seconds: 1800 } });
  const { context, page } = await openPage(browser, token);
  const opened = Date.now();
  await page.goto(`${PREVIEW}/dashboard?tab=vault&meeting=${detail.meeting.id}`);
  const play = page.getByRole('button', { name: 'Play recording' });
  await play.waitFor();
  await page.waitForFunction(() => document.querySelector('audio')?.readyState >= 3, null, { timeout: 60_000 });
  const readyMs = Date.now() - opened;
  const starts = [];
  for (let i = 0; i < 3; i += 1) {
    const started = page.evaluate(
      () =>
        new Promise((resolve) => {
          const audio = document.querySelector('audio');
          const from = performance.now();
          audio.addEventListener('playing', () => resolve(performance.now() - from), { once: true });
        }),
    );
    await play.click();
    starts.push(await started);
    await page.getByRole('button', { name: 'Pause recording' }).click();
  }
  await context.close();
  const { median, worst } = stats(starts);
  console.log('player, a 30-minute recording (29 MB):');
  console.log(`  opened → ready to play (downloaded, media ready): ${fmt(readyMs)}`);
  console.log(`  Play → sound (playing), 3 presses: median ${fmt(median)}, worst ${fmt(worst)} ${verdict(worst, GOALS.playerStart)}`);
}

// LUMRA_BENCH_PARTS picks some of: vault, board, transcript, player (all by default).
const parts = (process.env.LUMRA_BENCH_PARTS ?? 'vault,board,transcript,player').split(',');
const browser = await chromium.launch({ executablePath: process.env.LUMRA_CHROMIUM ?? '/usr/bin/chromium' });
try {
  if (parts.includes('vault')) {
    await vault(browser, '1,000 meetings', 1000);
    await vault(browser, '5,000 meetings', 5000);
  }
  if (parts.includes('board') || parts.includes('transcript')) {
    const { email, token } = await account('board');
    const meetingId = await plantBoardAndTranscript(email);
    if (parts.includes('board')) await board(browser, token);
    if (parts.includes('transcript')) await transcript(browser, token, meetingId);
  }
  if (parts.includes('player')) await player(browser);
} finally {
  await browser.close();
}
