// The screenshots that software centres show: the real window, grabbed from the display at the size the
// AppStream metainfo gives for each image, into $LUMRA_E2E_ARTIFACTS/appstream/<name>.png (the files a release
// publishes at the metainfo's addresses).
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { assert } from './checks.mjs';
import { shownWindows } from './x11.mjs';

const METAINFO = path.join(path.dirname(fileURLToPath(import.meta.url)), '../../com.lumra.desktop.metainfo.xml');

// name → { width, height } of every screenshot image the metainfo lists, named by its file.
export function metainfoScreenshots() {
  const images = {};
  const xml = readFileSync(METAINFO, 'utf8');
  for (const [, attributes, url] of xml.matchAll(/<image ([^>]*)>([^<]*)<\/image>/g)) {
    const size = (key) => Number(new RegExp(`${key}="(\\d+)"`).exec(attributes)?.[1]);
    images[path.basename(url, '.png')] = { width: size('width'), height: size('height') };
  }
  return images;
}

function pngSize(file) {
  const png = readFileSync(file);
  assert(png.subarray(1, 4).toString() === 'PNG', `${file} is not a PNG`);
  return { width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
}

// Sizes the window as the metainfo says, waits for `ready` (a script answering true once the screen shows what
// the picture is of; a page still loading counts as not yet) and two painted frames, grabs the window, header
// bar included, and gives the window its size back.
export async function grabAppStreamScreenshot(session, artifacts, name, ready) {
  const expected = metainfoScreenshots()[name];
  assert(expected, `the metainfo has no screenshot named ${name}`);
  const before = await session.cmd('GET', '/window/rect');
  // The size asked for leaves out the header bar: ask again with the difference made up.
  await session.cmd('POST', '/window/rect', expected);
  const first = shownWindows()[0];
  assert(first, 'no window on the screen');
  await session.cmd('POST', '/window/rect', {
    width: 2 * expected.width - first.width,
    height: 2 * expected.height - first.height,
  });
  const deadline = Date.now() + 15000;
  while (!(await session.execute(ready).catch(() => false))) {
    assert(Date.now() < deadline, `the screen for the ${name} screenshot did not show`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  // Fonts and pictures settle, and a spinner that was turning has gone.
  await session.executeAsync('document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(arguments[0], 500))));');
  const [window] = shownWindows();
  assert(window, 'no window on the screen');
  const folder = path.join(artifacts, 'appstream');
  mkdirSync(folder, { recursive: true });
  const file = path.join(folder, `${name}.png`);
  const grab = spawnSync('import', ['-window', window.id, file]);
  assert(grab.status === 0, `import failed: ${grab.stderr}`);
  const size = pngSize(file);
  assert(size.width === expected.width && size.height === expected.height,
    `${name}.png is ${size.width}×${size.height}, the metainfo says ${expected.width}×${expected.height}`);
  await session.cmd('POST', '/window/rect', { width: before.width, height: before.height });
}
