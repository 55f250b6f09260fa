// A screenshot tour of the real window: signs in on the stand-in with planted meetings and saves a PNG of every
// screen and open panel at the window's default width and at its narrowest. Not a test: it fails only when a
// screen cannot be reached. Started by screen_tour.sh, which provides the display, the keyring, the stand-in and
// the driver (the same set-up as the window tests).
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { standIn } from './standin.mjs';
import { Session, waitForDriver } from './webdriver.mjs';

const binary = process.env.LUMRA_DESKTOP_BIN;
const driver = process.env.WEBDRIVER_URL;
const serviceUrl = process.env.LUMRA_E2E_SERVICE_URL;
const shots = path.join(process.env.LUMRA_E2E_ARTIFACTS, 'tour');
const APP_ORIGIN = 'lumra-app://app/';
const WAIT_MS = 15000;
const WIDTHS = [
  ['wide', 1280],
  ['narrow', 820],
];
const HEIGHT = 832;
const DAY_MS = 86_400_000;

async function waitFor(what, probe, ms = WAIT_MS) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe().catch(() => null);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const { call: service, createAccount } = standIn(serviceUrl);

// An account with a few weeks of meetings: summaries, action items, transcripts, talk time, one recording.
async function plantAccount() {
  const email = `tour-${Date.now()}@example.com`;
  const token = await createAccount(email, 'a fine password');
  await service('PATCH', '/api/me', { displayName: 'Ann Example' }, token);
  const now = Date.now();
  const transcript = {
    segments: [
      { speaker: 'Ann', text: 'Welcome everyone, let us go through the roadmap for the next quarter.', startMs: 0, endMs: 6000 },
      { speaker: 'Bo', text: 'The budget is set. We can hire two more engineers for the platform team.', startMs: 6000, endMs: 14000 },
      { speaker: 'Ann', text: 'Good. Then the mobile release moves to Friday and the docs follow a week later.', startMs: 14000, endMs: 22000 },
      { speaker: 'Cy', text: 'I will send the notes and the updated timeline to the whole group.', startMs: 22000, endMs: 30000 },
    ],
  };
  const speaker = (name, talkPct, questions) => ({
    speaker: name,
    talkPct,
    talkMs: talkPct * 300,
    questions,
    longestMonologueMs: talkPct * 120,
    sentiment: 'positive',
  });
  const insights = {
    topics: [
      { label: 'Mobile release', mentions: 4 },
      { label: 'Hiring', mentions: 2 },
    ],
    speakerInsights: [speaker('Ann', 47, 2), speaker('Bo', 27, 0), speaker('Cy', 26, 1)],
    chapters: [
      { title: 'Roadmap', startMs: 0 },
      { title: 'Budget and hiring', startMs: 6000 },
    ],
    keyMoments: [{ label: 'Decision', quote: 'The mobile release moves to Friday.', speaker: 'Ann', startMs: 14000, endMs: 22000 }],
    conversation: { totalSpeakers: 3 },
  };
  const meetings = [
    {
      title: 'Quarterly roadmap review with the platform and mobile teams',
      platform: 'zoom',
      durationSeconds: 30,
      createdAt: new Date(now - 2 * 3600_000).toISOString(),
      summary: {
        title: 'Quarterly roadmap review',
        summaryHtml:
          '<p><strong>Decided:</strong> the mobile release ships on Friday; the docs follow a week later.</p><ul><li>Two more engineers for the platform team</li><li>Budget approved for the quarter</li></ul>',
        actionItems: [
          { task: 'Send the notes and the updated timeline', owner: 'Cy', completed: false },
          { task: 'Open the two platform positions', owner: 'Bo', completed: false },
          { task: 'Book the release retro', owner: 'Ann', completed: true },
        ],
        sentiment: 'positive',
      },
      transcript,
      insights,
      audio: { seconds: 30, bursts: [[0, 6], [6.5, 14], [14.5, 22], [22.5, 30]] },
    },
    {
      title: 'Customer call: Northwind onboarding',
      platform: 'meet',
      durationSeconds: 1860,
      createdAt: new Date(now - 1 * DAY_MS).toISOString(),
      summary: {
        title: 'Northwind onboarding',
        summaryHtml: '<p>Northwind starts with 40 seats; single sign-on is their first request.</p>',
        actionItems: [{ task: 'Share the single sign-on guide with Northwind', owner: 'Ann', completed: false }],
      },
      transcript,
    },
    { title: 'Design sync', platform: 'teams', durationSeconds: 1200, createdAt: new Date(now - 3 * DAY_MS).toISOString(), transcript },
    { title: 'Weekly one-on-one', platform: 'manual', durationSeconds: 900, createdAt: new Date(now - 8 * DAY_MS).toISOString() },
    { title: 'Hiring panel', platform: 'zoom', status: 'failed', failureReason: 'The recording held no speech.', createdAt: new Date(now - 9 * DAY_MS).toISOString() },
  ];
  const { meetings: planted } = await service('POST', '/__test/meetings', { email, meetings });
  await service('POST', '/__test/notifications', {
    email,
    items: [
      { type: 'meeting_ready', title: 'Quarterly roadmap review is ready', body: 'Summary, action items and transcript are in your vault.', meetingId: planted[0].id },
      { type: 'action_item', title: 'New action item for you', body: 'Share the single sign-on guide with Northwind' },
    ],
  });
  await service('POST', '/__test/calendar', {
    email,
    events: [
      { title: 'Roadmap follow-up', start: new Date(now + DAY_MS).toISOString(), hangoutLink: 'https://meet.example.com/abc' },
      { title: 'Northwind check-in', start: new Date(now + 2 * DAY_MS).toISOString() },
    ],
  });
  return { token, meetingId: planted[0].id };
}

const session = await (async () => {
  await waitForDriver(driver, WAIT_MS);
  const s = await Session.create(driver, { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } });
  await s.setTimeouts({ script: 30000 });
  return s;
})();

let count = 0;
// Lets the page settle (fetches, fade-ins), then saves one PNG per width; `prepare` runs after each resize.
async function shoot(name, prepare = async () => {}, widths = WIDTHS) {
  count += 1;
  const prefix = String(count).padStart(2, '0');
  for (const [label, width] of widths) {
    await session.cmd('POST', '/window/rect', { width, height: HEIGHT });
    await waitFor('the page to settle', () =>
      session.execute(`return !document.querySelector('[aria-busy="true"], .spinner') && document.readyState === 'complete';`),
    ).catch(() => {});
    await prepare();
    await session.executeAsync('requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(arguments[0], 800)));');
    const file = path.join(shots, `${prefix}-${name}-${label}.png`);
    writeFileSync(file, Buffer.from(await session.screenshot(), 'base64'));
    console.log(file);
  }
}

async function open(query, ready) {
  await session.execute('location.href = arguments[0];', [`${APP_ORIGIN}dashboard?${query}`]);
  await waitFor(`the screen ${query}`, () => session.execute(ready));
}

const hasHeading = (text) =>
  `return [...document.querySelectorAll('h1, h2, h3')].some((h) => h.textContent.trim() === ${JSON.stringify(text)});`;

// Clicks by script: a control near the bottom may sit under the floating recorder, which a pointer click
// would hit instead.
async function click(text) {
  await waitFor(`the control "${text}"`, () =>
    session.execute(
      `const control = [...document.querySelectorAll('button, a, [role="tab"]')].find((b) =>
         (b.textContent || '').trim() === arguments[0] || b.getAttribute('aria-label') === arguments[0] ||
         b.getAttribute('title') === arguments[0]);
       if (!control) return false;
       control.scrollIntoView({ block: 'center' });
       control.click();
       return true;`,
      [text],
    ),
  );
}

async function type(selector, text) {
  const element = await session.findCss(selector);
  await session.cmd('POST', `/element/${element}/value`, { text });
}

// Scrolls every scrolled container to its end (the page's content column scrolls, not the page).
const scrollToEnd = () =>
  session.execute(
    `for (const el of [document.scrollingElement, ...document.querySelectorAll('*')]) {
       if (el && el.scrollHeight > el.clientHeight + 4) el.scrollTop = el.scrollHeight;
     }`,
  );

mkdirSync(shots, { recursive: true });
try {
  await waitFor('the app page', () => session.execute('return document.readyState === "complete" && !!window.__LUMRA_BRIDGE__'));
  await session.execute(`localStorage.setItem('lumra_backend', arguments[0]); location.reload();`, [serviceUrl]);
  await waitFor('the sign-in screen', () => session.execute(`return !!document.querySelector('input[type="email"]');`));
  await shoot('sign-in');

  const { token, meetingId } = await plantAccount();
  const stored = await session.executeAsync(
    `const done = arguments[1];
     window.__LUMRA_BRIDGE__.invoke('secret_set', { account: 'lumra_token', value: arguments[0] }).then(() => done(true), (e) => done(String(e)));`,
    [token],
  );
  if (stored !== true) throw new Error(`could not store the session: ${stored}`);

  const sections = [
    ['overview', 'Overview'],
    ['vault', 'Meeting Vault'],
    ['ask', 'Ask Lumra'],
    ['reports', 'Reports'],
    ['actions', 'Action Items'],
    ['analytics', 'Analytics'],
    ['calendar', 'Calendar'],
    ['devices', 'Devices'],
    ['integrations', 'Integrations'],
    ['settings', 'Settings'],
  ];
  for (const [tab, title] of sections) {
    await open(`tab=${tab}`, hasHeading(title));
    await shoot(tab);
  }

  await open(`tab=vault&meeting=${meetingId}`, `return !!document.querySelector('#meeting-title');`);
  await shoot('meeting');
  await click('Show full transcript');
  await shoot('meeting-end', scrollToEnd);
  await open(`tab=vault&meeting=${meetingId}`, `return !!document.querySelector('#meeting-title');`);
  for (const panel of ['Export', 'Share', 'Regenerate']) {
    await click(panel);
    await shoot(`meeting-${panel.toLowerCase()}`);
    await click(panel);
  }
  await click('Edit');
  await shoot('summary-editor');
  await click('Cancel');
  await click('Show full transcript');
  await click('Edit transcript');
  await shoot('transcript-editor');
  await click('Cancel');

  await click('Notifications');
  await shoot('notifications');
  await click('Notifications');
  await click('Audio devices');
  await shoot('recorder-devices');
  await click('Close');

  await open('tab=ask', hasHeading('Ask Lumra'));
  await type('input[aria-label="Question"], textarea[aria-label="Question"]', 'What did we decide about the mobile release?');
  await click('Ask');
  await waitFor('an answer', () => session.execute(`return !document.querySelector('.typing');`));
  await shoot('ask-answer');

  await open('tab=reports', hasHeading('Reports'));
  await click('By topic');
  await type('[aria-label="Topic"]', 'Hiring and budget');
  await click('Generate report');
  await waitFor('the report', () => session.execute(`return !document.querySelector('[aria-busy="true"]');`));
  await shoot('report');

  await open('tab=overview', hasHeading('Overview'));
  await session.cmd('POST', '/window/rect', { width: 820, height: HEIGHT });
  const menu = await session.execute(`return !!document.querySelector('[aria-label="Open menu"]');`);
  if (menu) {
    await click('Open menu');
    await shoot('menu-drawer', undefined, WIDTHS.slice(1));
  }
} finally {
  await session.close().catch(() => {});
}
console.log(`${count} screens saved in ${shots}`);
