// The window among the desktop's session services: the command line, light and dark from the settings portal
// and the app's theme setting, the title, the page's shortcuts, the status icon, quitting, and a start in the
// background. Started by run_window_tests.sh with the doubles of tests/doubles/desktop_services.py (a
// notification server, a session manager, the settings portal, a status notifier watcher) on the test's bus.
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { WAIT_MS, assert, check, finish, invoke, waitFor } from './checks.mjs';
import { Session, waitForDriver } from './webdriver.mjs';
import { appWindows, shownWindows, typeKeys } from './x11.mjs';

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

await check('the status icon registers with the desktop’s watcher and offers what the recording allows', async () => {
  const item = await waitFor('a status notifier item', () => doublesCalls('watcher').find((c) => c.method === 'RegisterStatusNotifierItem'));
  const [, busName, objectPath] = /^([^/]+)(\/.*)$/.exec(item.item);
  const menuPath = /objectpath '([^']+)'/.exec(
    gdbus(['--dest', busName, '--object-path', objectPath, '--method', 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', 'Menu']),
  )[1];
  const layout = gdbus([
    '--dest', busName, '--object-path', menuPath, '--method', 'com.canonical.dbusmenu.GetLayout', '0', 'int32 -1', '@as []',
  ]);
  const items = [...layout.matchAll(/\{([^{}]*'label': <'([^']+)'>[^{}]*)\}/g)].map((m) => ({
    label: m[2].replace('_', ''),
    visible: !/'visible': <false>/.test(m[1]),
  }));
  const visible = items.filter((i) => i.visible).map((i) => i.label);
  assert(JSON.stringify(visible) === JSON.stringify(['Open Lumra', 'Start Recording', 'Quit']), JSON.stringify(items));
});

await check('nothing recording, nothing inhibited', async () => {
  assert(doublesCalls('session').every((c) => c.method !== 'Inhibit'), JSON.stringify(doublesCalls('session')));
});

await check('Ctrl+Q quits when nothing records', async () => {
  const [window] = shownWindows();
  typeKeys(window.id, 'ctrl+q');
  await waitFor('the app to be gone', () => appWindows().length === 0);
});
await session.close().catch(() => {});

session = await Session.create(driver, { 'webkitgtk:browserOptions': { binary, args: ['--automation', '--hidden'] } });
await session.setTimeouts({ script: 30000 });
try {
  await check('a start with --hidden loads the page without showing a window', async () => {
    await waitFor('the bridge', () => session.execute('return document.readyState === "complete" && !!window.__LUMRA_BRIDGE__'));
    assert(shownWindows().length === 0, JSON.stringify(appWindows()));
  });

  await check('a second launch shows the window; closing it hides it again and Lumra keeps running', async () => {
    const second = await launch([]);
    assert(second.code === 0, JSON.stringify(second));
    const [window] = await waitFor('the window on the screen', () => shownWindows().length === 1 && shownWindows());
    spawnSync(process.env.LUMRA_E2E_X11_INPUT, ['close', window.id]);
    await waitFor('the window hidden', () => shownWindows().length === 0);
    assert(await session.execute('return !!window.__LUMRA_BRIDGE__'), 'the page is gone');
  });

  await check('--stop reaches the running Lumra and, with nothing recording, changes nothing', async () => {
    const stop = await launch(['--stop']);
    assert(stop.code === 0 && stop.out === '', JSON.stringify(stop));
    const status = await invoke(session, 'capture_status');
    assert(status.ok && status.value === null, JSON.stringify(status));
  });
} finally {
  await session.close().catch(() => {});
}

finish();
