// The app's windows on the test display, and what a window manager and a keyboard would do to them (through the
// x11_input tool, whose path the runner gives in LUMRA_E2E_X11_INPUT).
import { spawnSync } from 'node:child_process';

const APP_CLASS = '("com.lumra.desktop"';

function run(command, args) {
  const result = spawnSync(command, args, { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`${command} ${args.join(' ')}: ${result.stderr || result.status}`);
  return result.stdout;
}

// xwininfo gives up on a window that goes while it walks the tree: walk it again.
function windowTree() {
  for (let attempt = 1; ; attempt++) {
    const result = spawnSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
    if (result.status === 0) return result.stdout;
    if (attempt === 5) throw new Error(`xwininfo -root -tree: ${result.stderr}`);
  }
}

// Every top-level window of the app's class, with its title, size and whether it is on the screen. GTK also
// keeps a 10×10 leader window and, without a status icon host, a tray icon's window; both stay unmapped.
// A window that goes away while it is looked at is left out.
export function appWindows() {
  return windowTree()
    .split('\n')
    .filter((line) => line.includes(APP_CLASS))
    .flatMap((line) => {
      const id = line.trim().split(' ')[0];
      const result = spawnSync('xwininfo', ['-id', id], { encoding: 'utf8' });
      if (result.status !== 0) return [];
      const info = result.stdout;
      return [{
        id,
        title: /"([^"]*)":/.exec(line)?.[1] ?? '',
        width: Number(/Width: (\d+)/.exec(info)[1]),
        height: Number(/Height: (\d+)/.exec(info)[1]),
        viewable: /Map State: IsViewable/.test(info),
      }];
    });
}

// The app's windows that show.
export function shownWindows() {
  return appWindows().filter((w) => w.viewable);
}

// What a title bar's close button does.
export function closeWindow(id) {
  run(process.env.LUMRA_E2E_X11_INPUT, ['close', id]);
}

// Focuses the window and types one combination, e.g. 'ctrl+q'.
export function typeKeys(id, keys) {
  run(process.env.LUMRA_E2E_X11_INPUT, ['key', id, keys]);
}
