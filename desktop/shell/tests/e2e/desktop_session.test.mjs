// The window among the desktop's session services: the command line, light and dark from the settings portal
// and the app's theme setting, the title, the page's shortcuts, the status icon, quitting, and a start in the
// background. Started by run_window_tests.sh with the doubles of tests/doubles/desktop_services.py (a
// notification server, a session manager, the settings portal, a status notifier watcher) on the test's bus.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { WAIT_MS, assert, check, finish, invoke, waitFor } from './checks.mjs';
import { Session, waitForDriver } from './webdriver.mjs';
import { appWindows, closeWindow, shownWindows, typeKeys } from './x11.mjs';

const binary = process.env.LUMRA_DESKTOP_BIN;
const driver = process.env.WEBDRIVER_URL;
const artifacts = process.env.LUMRA_E2E_ARTIFACTS;
const doublesLog = process.env.LUMRA_E2E_DOUBLES_LOG;
const DOUBLES = ['--dest', 'com.lumra.test.Doubles', '--object-path', '/com/lumra/test/Doubles'];

function gdbus(args) {
  const out = spawnSync('gdbus', ['call', '--session', ...args], { encoding: 'utf8' });
  if (out.status !== 0) throw new Error(`gdbus ${args.join(' ')}: ${out.stderr}`);
  return out.stdout;
}

function doublesCalls(service) {
  if (!existsSync(doublesLog)) return [];
  return readFileSync(doublesLog, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line))
    .filter((entry) => !service || entry.service === service);
}

function setDesktopScheme(value) {
  gdbus([...DOUBLES, '--method', 'com.lumra.test.Doubles.SetColorScheme', String(value)]);
}

// Runs lumra-desktop once more, as a user or a desktop entry would; answers its status and output.
function launch(args, env = process.env) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (out += d));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`lumra-desktop ${args.join(' ')} did not exit`));
    }, WAIT_MS);
    child.on('exit', (code) => {
      clearTimeout(timer);
      resolve({ code, out });
    });
    child.on('error', reject);
  });
}

function pageIsDark(session) {
  return session.execute(`return matchMedia('(prefers-color-scheme: dark)').matches;`);
}

// The header bar's colour, from a screenshot of the screen: its luminance (0–255) at a spot left of the title.
async function headerLuminance(window, file) {
  // Buttons take a moment to change their colours (the theme's transitions).
  await new Promise((r) => setTimeout(r, 600));
  spawnSync('import', ['-window', 'root', '-crop', `${window.width}x80+0+0`, file]);
  const out = spawnSync('convert', [file, '-crop', '1x1+20+12', '-format', '%[fx:int(255*luminance)]', 'info:'], {
    encoding: 'utf8',
  });
  return Number(out.stdout);
}

function propertyOf(id, name) {
  return spawnSync('xprop', ['-id', id, name], { encoding: 'utf8' }).stdout;
}

function appEnvWithout(...names) {
  const env = { ...process.env };
  for (const name of names) delete env[name];
  return env;
}

await check('--help and --version answer without a display; --stop without a running Lumra says so', async () => {
  const bare = appEnvWithout('DISPLAY', 'WAYLAND_DISPLAY');
  const version = await launch(['--version'], bare);
  assert(version.code === 0 && /^lumra-desktop \d+\.\d+\.\d+\n$/.test(version.out), JSON.stringify(version));
  const help = await launch(['--help'], bare);
  for (const option of ['--version', '--hidden', '--record', '--stop', 'lumra:LINK']) {
    assert(help.code === 0 && help.out.includes(option), `${option} missing from --help: ${help.out}`);
  }
  const stop = await launch(['--stop'], bare);
  assert(stop.code === 0 && /not running/.test(stop.out), JSON.stringify(stop));
  const both = await launch(['--record', '--stop'], bare);
  assert(both.code === 1 && /cannot be given together/.test(both.out), JSON.stringify(both));
  const noDisplay = await launch([], bare);
  assert(noDisplay.code === 1 && /cannot open the display/.test(noDisplay.out), JSON.stringify(noDisplay));
});

await waitForDriver(driver, WAIT_MS);
let session = await Session.create(driver, { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } });
await session.setTimeouts({ script: 30000 });
await waitFor('the bridge', () => session.execute('return document.readyState === "complete" && !!window.__LUMRA_BRIDGE__'));

await check('the page’s prefers-color-scheme and the header bar follow the desktop and the theme setting', async () => {
  const [window] = shownWindows();
  // [what to set, page dark?] in order; the portal's 1 is "prefer dark", 0 "no preference".
  const steps = [
    ['portal 1', true],
    ['portal 0', false],
    ['theme dark', true],
    ['portal 1', true],
    ['theme light', false],
    ['theme system', true],
    ['portal 0', false],
  ];
  const lightHeader = await headerLuminance(window, path.join(artifacts, 'header-light.png'));
  for (const [step, dark] of steps) {
    const [kind, value] = step.split(' ');
    if (kind === 'portal') setDesktopScheme(Number(value));
    else {
      const reply = await invoke(session, 'set_app_settings', { settings: { theme: value } });
      assert(reply.ok, JSON.stringify(reply));
    }
    await waitFor(`prefers-color-scheme ${dark ? 'dark' : 'light'} after ${step}`, async () => (await pageIsDark(session)) === dark);
    if (step === 'theme dark') {
      const darkHeader = await headerLuminance(window, path.join(artifacts, 'header-dark.png'));
      assert(darkHeader < 100 && lightHeader > 150, `header bar luminance light ${lightHeader}, dark ${darkHeader}`);
    }
  }
});

await check('the window’s title is the page’s, and the product name when the page has none', async () => {
  const [window] = shownWindows();
  await session.execute(`document.title = '● Recording 12:34 — Lumra';`);
  await waitFor('the recording title', () => propertyOf(window.id, '_NET_WM_NAME').includes('"● Recording 12:34 — Lumra"'));
  await session.execute(`document.title = '';`);
  await waitFor('the product name', () => propertyOf(window.id, '_NET_WM_NAME').includes('= "Lumra"'));
});

await check('the page’s shortcuts reach the page: the window binds none of them and nothing reloads', async () => {
  await session.execute(
    `window.__e2eKeys = [];
     window.__e2eSamePage = true;
     window.addEventListener('keydown', (e) => {
       if (['Control', 'Shift', 'Alt'].includes(e.key)) return;
       window.__e2eKeys.push((e.ctrlKey ? 'ctrl+' : '') + (e.shiftKey ? 'shift+' : '') + e.key.toLowerCase());
       // The interface's own handlers would start a recording or open a screen: the test only listens.
       e.stopImmediatePropagation();
       e.preventDefault();
     }, true);`,
  );
  const [window] = shownWindows();
  const typed = ['ctrl+r', 'ctrl+shift+p', 'ctrl+k', 'ctrl+comma', 'F1', 'F5'];
  for (const keys of typed) typeKeys(window.id, keys);
  const seen = await waitFor('the keys in the page', async () => {
    const keys = await session.execute('return window.__e2eSamePage ? window.__e2eKeys : null;');
    return keys && keys.length >= typed.length ? keys : null;
  });
  assert(JSON.stringify(seen) === JSON.stringify(['ctrl+r', 'ctrl+shift+p', 'ctrl+k', 'ctrl+,', 'f1', 'f5']), JSON.stringify(seen));
});

// The labels of the status icon's menu items that show, as the panel reads them over D-Bus.
async function statusMenu() {
  const item = await waitFor('a status notifier item', () => doublesCalls('watcher').find((c) => c.method === 'RegisterStatusNotifierItem'));
  const [, busName, objectPath] = /^([^/]+)(\/.*)$/.exec(item.item);
  const menuPath = /objectpath '([^']+)'/.exec(
    gdbus(['--dest', busName, '--object-path', objectPath, '--method', 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', 'Menu']),
  )[1];
  const layout = gdbus([
    '--dest', busName, '--object-path', menuPath, '--method', 'com.canonical.dbusmenu.GetLayout', '0', 'int32 -1', '@as []',
  ]);
  return [...layout.matchAll(/\{([^{}]*'label': <'([^']+)'>[^{}]*)\}/g)]
    .filter((m) => !/'visible': <false>/.test(m[1]))
    .map((m) => m[2].replace('_', ''))
    .join();
}

await check('the status icon registers with the desktop’s watcher and offers what the recording allows', async () => {
  const menu = await statusMenu();
  assert(menu === 'Open Lumra,Start Recording,Quit', menu);
});

await check('nothing recording, nothing inhibited', async () => {
  assert(doublesCalls('session').every((c) => c.method !== 'Inhibit'), JSON.stringify(doublesCalls('session')));
});

// --- A recording, started and steered from outside the page.

const recordings = process.env.LUMRA_E2E_RECORDINGS;
let inhibitsSeen = 0;

// The notifications of the recording, newest last (each Notify, the replacements included).
function notices(summary) {
  return doublesCalls('notifications').filter((c) => c.method === 'Notify' && (!summary || c.summary === summary));
}

// The newest notification, once it is the one named.
function latestNotice(summary) {
  return waitFor(`the notification “${summary}”`, () => {
    const last = notices().at(-1);
    return last && last.summary === summary ? last : null;
  });
}

// A notification's buttons, without the click on its body ("default").
function buttons(notice) {
  return notice.actions.filter(([key]) => key !== 'default').map(([, label]) => label).join();
}

function invokeNoticeAction(id, label) {
  gdbus([...DOUBLES, '--method', 'com.lumra.test.Doubles.InvokeAction', String(id), label]);
}

async function captureStatus() {
  const reply = await invoke(session, 'capture_status');
  assert(reply.ok, JSON.stringify(reply));
  return reply.value;
}

// Waits for a new Inhibit of suspend (4) and idle (8); answers its cookie.
async function newInhibit() {
  const inhibit = await waitFor('an inhibit', () => doublesCalls('session').filter((c) => c.method === 'Inhibit')[inhibitsSeen]);
  inhibitsSeen += 1;
  assert(inhibit.flags === 12 && inhibit.app === 'com.lumra.desktop' && inhibit.reason === 'Recording a meeting', JSON.stringify(inhibit));
  return inhibit.cookie;
}

function released(cookie) {
  return waitFor(`the inhibit ${cookie} released`, () => doublesCalls('session').some((c) => c.method === 'Uninhibit' && c.cookie === cookie));
}

// The size of the journal the capture tool keeps beside the mix while it records.
function journalBytes(mix) {
  const journal = mix.replace(/\.wav$/, '.journal');
  return existsSync(journal) ? statSync(journal).size : 0;
}

async function recordFromCommandLine() {
  const record = await launch(['--record']);
  assert(record.code === 0, JSON.stringify(record));
  await waitFor('a recording', async () => (await captureStatus()) !== null, 3 * WAIT_MS);
  return newInhibit();
}

// A stand-in for a call: another application recording from the microphone.
function startCall(app) {
  const call = spawn('parecord', [`--client-name=${app}`, '--file-format=wav', '/dev/null'], { stdio: 'ignore' });
  const ended = new Promise((resolve) => call.on('exit', resolve));
  return { stop: () => (call.kill('SIGTERM'), ended) };
}

let cookie;
await check('a call is noticed: “Call detected” with Record; Record starts a recording; when the call ends, Stop', async () => {
  const call = startCall('Firefox');
  try {
    // The call counts once the microphone has been held for 3 s.
    const detected = await waitFor('the call noticed', () => notices('Call detected in Firefox').at(-1), 3 * WAIT_MS);
    assert(buttons(detected) === 'Record,Dismiss', JSON.stringify(detected));
    invokeNoticeAction(detected.id, 'Record');
    await waitFor('the call recorded', async () => (await captureStatus())?.startedBy === 'call', 3 * WAIT_MS);
    cookie = await newInhibit();
  } finally {
    await call.stop();
  }
  // The application has let go of the microphone; after 10 s the call counts as over.
  const ended = await waitFor('the end of the call', () => notices('The call in Firefox has ended').at(-1), 3 * WAIT_MS);
  assert(buttons(ended) === 'Stop,Keep recording', JSON.stringify(ended));
  invokeNoticeAction(ended.id, 'Stop');
  await waitFor('no recording', async () => (await captureStatus()) === null, 3 * WAIT_MS);
  await released(cookie);
});

await check('--record starts a recording in the running Lumra with the sources last chosen; the machine stays awake', async () => {
  const chosen = { system: false, microphone: true, micDevice: null, enhancedEchoCancel: false };
  const set = await invoke(session, 'set_app_settings', { settings: { recordSources: chosen } });
  assert(set.ok, JSON.stringify(set));
  cookie = await recordFromCommandLine();
  const { sources } = await captureStatus();
  assert(sources.system === false && sources.microphone === true, JSON.stringify(sources));
  assert(shownWindows().length === 1, 'the window went away');
  const menu = await waitFor('the status icon’s recording menu', async () => {
    const labels = await statusMenu();
    return labels.includes('Stop') ? labels : null;
  });
  assert(menu === 'Open Lumra,Stop Recording,Pause Recording,Quit', menu);
});

await check('closing the window keeps recording in the background and a notification says so', async () => {
  const [window] = shownWindows();
  closeWindow(window.id);
  await waitFor('the window hidden', () => shownWindows().length === 0);
  const notice = await latestNotice('Lumra is recording');
  assert(buttons(notice) === 'Open,Pause,Stop', JSON.stringify(notice));
  assert(notice.hints.urgency === 2 && notice.hints['desktop-entry'] === 'com.lumra.desktop', JSON.stringify(notice));
  const { path: mix } = await captureStatus();
  const before = journalBytes(mix);
  await waitFor('the recording growing', () => journalBytes(mix) > before + 48000);
  assert((await captureStatus()) !== null, 'the recording stopped');
});

await check('Pause and Resume from the notification', async () => {
  invokeNoticeAction((await latestNotice('Lumra is recording')).id, 'Pause');
  await waitFor('paused', async () => (await captureStatus())?.paused === true);
  const paused = await latestNotice('Recording paused');
  assert(buttons(paused) === 'Open,Resume,Stop', JSON.stringify(paused));
  invokeNoticeAction(paused.id, 'Resume');
  await waitFor('recording again', async () => (await captureStatus())?.paused === false);
  await latestNotice('Lumra is recording');
});

await check('Stop from the notification ends the recording unseen: the inhibit goes, a notification says it is saved', async () => {
  invokeNoticeAction((await latestNotice('Lumra is recording')).id, 'Stop');
  await waitFor('no recording', async () => (await captureStatus()) === null, 3 * WAIT_MS);
  await released(cookie);
  const saved = await latestNotice('Recording saved');
  assert(buttons(saved) === 'Open', JSON.stringify(saved));
  assert(readdirSync(recordings).some((f) => /^lumra-\d+\.wav$/.test(f)), readdirSync(recordings).join());
});

await check('a recording started while the window is hidden: a click on the notification brings the window back', async () => {
  cookie = await recordFromCommandLine();
  assert(shownWindows().length === 0, 'the window showed');
  const notice = await latestNotice('Lumra is recording');
  invokeNoticeAction(notice.id, 'default');
  await waitFor('the window shown', () => shownWindows().length === 1);
  await waitFor('the notification withdrawn', () => doublesCalls('notifications').some((c) => c.method === 'CloseNotification' && c.id === notice.id));
});

await check('Ctrl+Q during a recording asks “Stop and save the recording?”; Escape keeps recording', async () => {
  const [window] = shownWindows();
  typeKeys(window.id, 'ctrl+q');
  const dialog = await waitFor('the question', () => shownWindows().find((w) => w.id !== window.id));
  await new Promise((r) => setTimeout(r, 600));
  spawnSync('import', ['-window', 'root', path.join(artifacts, 'quit-question.png')]);
  const text = spawnSync('xprop', ['-id', dialog.id, 'WM_TRANSIENT_FOR'], { encoding: 'utf8' }).stdout;
  assert(text.includes(window.id.replace(/^0x0*/, '0x')), `the question is not the window's: ${text}`);
  typeKeys(dialog.id, 'Escape');
  await waitFor('the question gone', () => shownWindows().length === 1);
  assert((await captureStatus()) !== null, 'the recording stopped');
});

await check('a capture tool that dies releases the inhibit', async () => {
  const { path: mix } = await captureStatus();
  const tool = readdirSync('/proc').filter((p) => /^\d+$/.test(p)).find((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').includes(mix);
    } catch {
      return false;
    }
  });
  assert(tool, `no capture tool records ${mix}`);
  process.kill(Number(tool), 'SIGKILL');
  await released(cookie);
  await waitFor('no recording', async () => (await captureStatus()) === null);
});

await check('Quit during a recording, answered “Stop and Quit”, saves the recording and quits', async () => {
  cookie = await recordFromCommandLine();
  const before = new Set(readdirSync(recordings));
  const { path: mix } = await captureStatus();
  // Sound must have arrived first, or there is nothing to save (the app then says so before it quits).
  await waitFor('the first samples', () => journalBytes(mix) > 48000);
  const [window] = shownWindows();
  typeKeys(window.id, 'ctrl+q');
  const dialog = await waitFor('the question', () => shownWindows().find((w) => w.id !== window.id));
  // A dialog that has only just shown may not take keys yet: press again until it has answered.
  await waitFor('the question answered', () => {
    if (!shownWindows().some((w) => w.id === dialog.id)) return true;
    try {
      typeKeys(dialog.id, 'alt+s');
    } catch {
      // It went in the meantime.
    }
    return false;
  });
  await waitFor('the app to be gone', () => appWindows().length === 0, 3 * WAIT_MS).catch((error) => {
    spawnSync('import', ['-window', 'root', path.join(artifacts, 'quit-failure.png')]);
    throw error;
  });
  assert(existsSync(mix) && statSync(mix).size > 44, `${mix} was not written: ${[...before].join()}`);
});
await session.close().catch(() => {});

// A first start with --record, as the desktop entry's "Start recording" makes one when Lumra is not running.
session = await Session.create(driver, {
  'webkitgtk:browserOptions': { binary, args: ['--automation', '--hidden', '--record'] },
});
await session.setTimeouts({ script: 30000 });
try {
  await check('a start with --hidden --record records in the background: the page loads, no window shows', async () => {
    await waitFor('the bridge', () => session.execute('return document.readyState === "complete" && !!window.__LUMRA_BRIDGE__'));
    await waitFor('a recording', async () => (await captureStatus()) !== null, 3 * WAIT_MS);
    await latestNotice('Lumra is recording');
    assert(shownWindows().length === 0, JSON.stringify(appWindows()));
  });

  await check('a second launch shows the window; closing it hides it again and Lumra keeps running', async () => {
    const second = await launch([]);
    assert(second.code === 0, JSON.stringify(second));
    const [window] = await waitFor('the window on the screen', () => shownWindows().length === 1 && shownWindows());
    closeWindow(window.id);
    await waitFor('the window hidden', () => shownWindows().length === 0);
    assert(await session.execute('return !!window.__LUMRA_BRIDGE__'), 'the page is gone');
  });

  await check('--stop reaches the running Lumra and stops its recording; a second --stop changes nothing', async () => {
    for (let i = 0; i < 2; i++) {
      const stop = await launch(['--stop']);
      assert(stop.code === 0 && stop.out === '', JSON.stringify(stop));
      await waitFor('no recording', async () => (await captureStatus()) === null, 3 * WAIT_MS);
    }
  });

  await check('Ctrl+Q quits when nothing records, also in the background', async () => {
    assert((await launch([])).code === 0, 'second launch');
    const [window] = await waitFor('the window on the screen', () => shownWindows().length === 1 && shownWindows());
    typeKeys(window.id, 'ctrl+q');
    await waitFor('the app to be gone', () => appWindows().length === 0);
  });
} finally {
  await session.close().catch(() => {});
}

finish();
