// What the real-window recording tests and the one-hour benchmark share: the environment run_recording_test.sh
// provides, the stand-in's API, the app's window through WebDriver (its controls, the recorder dock, signing in)
// and a small TAP-like report.
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { standIn } from '../../shell/tests/e2e/standin.mjs';
import { Session, waitForDriver } from '../../shell/tests/e2e/webdriver.mjs';

export function env(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (run this through run_recording_test.sh)`);
  return value;
}

/** What run_recording_test.sh tells the script it runs. */
export function testEnv() {
  return {
    binary: env('LUMRA_DESKTOP_BIN'),
    driver: env('WEBDRIVER_URL'),
    driverPid: Number(env('LUMRA_E2E_DRIVER_PID')),
    serviceUrl: env('LUMRA_SERVICE_URL'),
    serviceData: env('LUMRA_SERVICE_DATA'),
    recordingsDir: env('LUMRA_RECORDINGS_DIR'),
    work: env('LUMRA_E2E_WORK'),
    artifacts: env('LUMRA_E2E_ARTIFACTS'),
  };
}

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';
export const DOCK = 'section[aria-label="Recorder"]';
const POLL_MS = 100;
export const UI_WAIT_MS = 20000;

export function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

export async function waitFor(what, probe, timeoutMs = UI_WAIT_MS) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(POLL_MS);
  }
}

export function makeReport() {
  const failures = [];
  return {
    failures,
    log: (line) => console.log(`# ${line}`),
    check(name, condition, detail) {
      if (condition) console.log(`ok - ${name}`);
      else {
        console.log(`not ok - ${name}: ${detail}`);
        failures.push(name);
      }
    },
  };
}

// --- the stand-in service ---

/** Accounts made through the stand-in's own sign-up, and an account's meetings with their stored files. */
export function serviceClient(serviceUrl) {
  const { call, createAccount } = standIn(serviceUrl);
  return {
    createAccount,
    async meetings(email) {
      return (await call('GET', `/__test/meetings?email=${encodeURIComponent(email)}`)).meetings;
    },
  };
}

// --- the app's window, through WebDriver ---

/** Starts the app under the driver (a new process each time) and answers its session once the page is up. */
export async function launchApp(driver, binary) {
  await waitForDriver(driver, UI_WAIT_MS);
  const session = await Session.create(driver, { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } });
  await session.setTimeouts({ script: 30000 });
  await waitFor('the app page', () => session.execute('return document.readyState === "complete" && !!window.__LUMRA_BRIDGE__')
    .catch(() => false));
  return session;
}

/** Reloads the page and waits for the new one to be up. */
export async function reloadPage(session, beforeScript = '', args = []) {
  await session.execute(`${beforeScript}; window.__e2eBeforeReload = true; location.reload();`, args);
  await waitFor('the reloaded page', () => session.execute(
    'return !window.__e2eBeforeReload && document.readyState === "complete" && !!window.__LUMRA_BRIDGE__').catch(() => false));
}

/** Points the interface at `origin` (the stand-in, or a proxy in front of it) and starts it afresh there. */
export function useService(session, origin) {
  return reloadPage(session, 'localStorage.setItem("lumra_backend", arguments[0])', [origin]);
}

const FIND_CONTROL = `
  const [scope, kind, text] = arguments;
  const root = scope ? document.querySelector(scope) : document;
  if (!root) return null;
  const norm = (s) => (s || '').replace(/\\s+/g, ' ').trim();
  if (kind === 'label') {
    const label = [...root.querySelectorAll('label')].find((l) => norm(l.textContent) === text);
    return label ? (label.htmlFor ? document.getElementById(label.htmlFor) : label.querySelector('input, select')) : null;
  }
  return [...root.querySelectorAll('button')].find(
    (b) => !b.disabled && (norm(b.textContent) === text || b.getAttribute('aria-label') === text)) || null;`;

/** An enabled button (by its text or label) or a field (by its label's text), or null. */
export async function find(session, scope, kind, text) {
  const found = await session.execute(FIND_CONTROL, [scope, kind, text]);
  return found && found[ELEMENT_KEY] ? found[ELEMENT_KEY] : null;
}

export function waitForControl(session, scope, kind, text, timeoutMs) {
  return waitFor(`the ${kind} "${text}"`, () => find(session, scope, kind, text), timeoutMs);
}

export function typeInto(session, element, text) {
  return session.cmd('POST', `/element/${element}/value`, { text });
}

/** Signs in on the sign-in screen and waits for the dashboard's recorder (idle, or showing a running recording). */
export async function signIn(session, email, password) {
  await typeInto(session, await waitForControl(session, null, 'label', 'Email'), email);
  await typeInto(session, await waitForControl(session, null, 'label', 'Password'), password);
  await session.click(await waitForControl(session, null, 'button', 'Sign in'));
  await waitFor('the recorder', async () => (await find(session, DOCK, 'button', 'Record')) || (await find(session, DOCK, 'button', 'Stop')));
}

/** The recorder's states in which it waits for the user (after an upload too, or its failure): nothing records or uploads. */
export const atRest = (phase) => ['idle', 'blocked', 'done', 'failed'].includes(phase);

export function dockState(session) {
  return session.execute(
    `const dock = document.querySelector(arguments[0]);
     if (!dock) return null;
     // The live card's status line; the idle bar's notice is a titled status of its own.
     const status = dock.querySelector('[role="status"]:not([title])');
     // The idle bar's error badge: its whole text is its title (the list of recordings not uploaded has titled
     // badges of its own).
     const badge = [...dock.querySelectorAll('[title]')].find((e) => e.tagName !== 'BUTTON' && e.getAttribute('role') !== 'status'
       && !e.closest('[role="group"]'));
     return { phase: dock.dataset.state, line: status ? status.textContent : '', error: badge ? badge.title : '',
              text: dock.innerText.replace(/\\s+/g, ' ').trim() };`,
    [DOCK],
  );
}

// Cards and dialogs rise in when they appear: wait until every animation but the endless ones (the live ring)
// is done.
export async function settled(session) {
  await waitFor('the animations to end', () => session.execute(
    `return document.getAnimations().every((a) => a.playState !== 'running' || a.effect.getTiming().iterations === Infinity);`));
}

/** A screenshot of the whole view, once it has settled, as <folder>/<name>.png. */
export async function saveScreenshot(session, folder, name) {
  await settled(session);
  writeFileSync(path.join(folder, `${name}.png`), Buffer.from(await session.screenshot(), 'base64'));
}

// Records every phase the dock passes through, with the time it was entered, however briefly.
const WATCH_PHASES = `
  const dock = document.querySelector(arguments[0]);
  window.__e2ePhases = [{ phase: dock.dataset.state, at: Date.now() }];
  new MutationObserver((records) => {
    // Each record holds the value before its change, so phases that came and went within one batch still show.
    const list = window.__e2ePhases;
    const seen = [...records.slice(1).map((r) => r.oldValue), dock.dataset.state];
    for (const phase of seen) if (list[list.length - 1].phase !== phase) list.push({ phase, at: Date.now() });
  }).observe(dock, { attributes: true, attributeFilter: ['data-state'], attributeOldValue: true });`;

/** From now on, every phase the dock enters is kept with its time; `phaseLog` reads them. */
export function watchPhases(session) {
  return session.execute(WATCH_PHASES, [DOCK]);
}

export function phaseLog(session) {
  return session.execute('return window.__e2ePhases || null;');
}

// --- processes ---

function parentOf(pid) {
  try {
    // The name in parentheses may hold spaces; the fields after it are fixed.
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return null;
  }
}

/** The process and all its descendants, from /proc. */
export function processTree(root) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const parent = parentOf(name);
    if (parent !== null) children.set(parent, [...(children.get(parent) ?? []), Number(name)]);
  }
  const tree = [];
  for (const queue = [root]; queue.length;) {
    const pid = queue.shift();
    tree.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return tree;
}

export function processName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return null;
  }
}

/** The app the driver started (its one lumra-desktop child), or null while there is none. */
export function appPid(driverPid) {
  return processTree(driverPid).find((pid) => processName(pid)?.startsWith('lumra-desktop')) ?? null;
}

/** The capture tool recording (or a script standing in for it) by the path it runs; not the one watching for calls. */
export function isCaptureTool(pid) {
  try {
    const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
    return args.some((arg) => path.basename(arg) === 'lumra-capture') && !args.includes('--watch');
  } catch {
    return false;
  }
}
