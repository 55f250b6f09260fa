// Window tests: the real lumra-desktop (test build) under Xvfb, driven through WebKitWebDriver.
// Started by run_window_tests.sh, which provides the display, the session bus with a live keyring, the driver
// and a stand-in default browser that records the URLs it is asked to open.
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, renameSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { grabAppStreamScreenshot } from './appstream.mjs';
import { standIn } from './standin.mjs';
import { WAIT_MS, assert, check, finish, invoke, waitFor } from './checks.mjs';
import { Session, waitForDriver } from './webdriver.mjs';
import { appWindows, shownWindows } from './x11.mjs';

const binary = process.env.LUMRA_DESKTOP_BIN;
const driver = process.env.WEBDRIVER_URL;
const openedLog = process.env.LUMRA_E2E_OPENED_LOG;
const screenshotPath = process.env.LUMRA_E2E_SCREENSHOT;
const screenPath = process.env.LUMRA_E2E_SCREEN;
const recordings = process.env.LUMRA_E2E_RECORDINGS;
const outside = process.env.LUMRA_E2E_OUTSIDE;
const bridgeKey = process.env.LUMRA_TEST_BRIDGE_KEY;
const downloads = process.env.LUMRA_E2E_DOWNLOADS;
const printDir = process.env.LUMRA_E2E_PRINT_DIR;
const serviceUrl = process.env.LUMRA_E2E_SERVICE_URL;
const artifacts = process.env.LUMRA_E2E_ARTIFACTS;
const APP_ORIGIN = 'lumra-app://app/';

// Posts a raw message text to the shell, as a script other than the injected one could; answers the reply
// envelope ({ok, value} or {ok: false, error}).
function postRaw(session, text) {
  return session.executeAsync(
    `const [text, done] = arguments;
     window.webkit.messageHandlers.lumra.postMessage(text).then(
       (reply) => done(JSON.parse(reply)), (error) => done({ ok: false, error: 'rejected: ' + String(error) }));`,
    [text],
  );
}

function runSecondInstance(url) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, [url], { stdio: ['ignore', 'inherit', 'inherit'] });
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error('second instance did not exit'));
    }, WAIT_MS);
    child.on('exit', (code) => {
      clearTimeout(timer);
      resolve(code);
    });
    child.on('error', reject);
  });
}

// Saves a file the way the interface's exports do: a hidden link with `download` to an object address, clicked
// by script, the address released a second later. The shell's download events are kept in `window.__e2eDownloads`.
function downloadFromPage(session, files) {
  return session.execute(
    `const [files] = arguments;
     if (!window.__e2eDownloads) {
       window.__e2eDownloads = [];
       for (const event of ['download://saved', 'download://failed']) {
         window.__LUMRA_BRIDGE__.listen(event, (payload) => window.__e2eDownloads.push({ event, ...payload }));
       }
     }
     for (const [name, text] of files) {
       const url = URL.createObjectURL(new Blob([text], { type: 'text/csv;charset=utf-8;' }));
       const link = document.createElement('a');
       link.href = url;
       link.download = name;
       link.style.display = 'none';
       document.body.appendChild(link);
       link.click();
       link.remove();
       setTimeout(() => URL.revokeObjectURL(url), 1000);
     }`,
    [files],
  );
}

function downloadEvents(session, count) {
  return waitFor(`${count} download reports`, async () => {
    const events = await session.execute('return window.__e2eDownloads || [];');
    return events.length >= count ? events : null;
  });
}

function openedUrls() {
  return existsSync(openedLog) ? readFileSync(openedLog, 'utf8').split('\n').filter(Boolean) : [];
}

await waitForDriver(driver, WAIT_MS);
const session = await Session.create(driver, {
  'webkitgtk:browserOptions': { binary, args: ['--automation'] },
});
await session.setTimeouts({ script: 30000 });

try {
  await check('the page loads from the embedded files', async () => {
    const url = await waitFor('the app page', async () => {
      const u = await session.url();
      return u.startsWith(APP_ORIGIN) ? u : null;
    });
    assert(url === `${APP_ORIGIN}index.html`, `unexpected page ${url}`);
    await waitFor('the bridge', () => session.execute('return document.readyState === "complete" && !!window.__LUMRA_BRIDGE__'));
    const page = await session.executeAsync(
      `const done = arguments[0];
       fetch('/index.html').then(async (r) => done({ status: r.status, type: r.headers.get('content-type'),
         title: document.title, html: (await r.text()).slice(0, 200) }), (e) => done({ error: String(e) }));`,
    );
    assert(page.status === 200, `fetch status ${JSON.stringify(page)}`);
    assert(page.type === 'text/html; charset=utf-8', `content type ${page.type}`);
    assert(page.title === 'Lumra', `title ${page.title}`);
    assert(/<html/i.test(page.html), 'index.html is not HTML');
    const missing = await session.executeAsync(
      `fetch('/assets/no-such-file.js').then((r) => arguments[0](r.status), (e) => arguments[0](String(e)));`,
    );
    assert(missing === 404, `missing asset answered ${missing}`);
  });

  await check('a value goes into local storage (checked after the next launch)', async () => {
    await session.execute(`localStorage.setItem('lumra_e2e_kept', 'kept across launches');`);
  });

  await check('one window titled "Lumra" that shrinks no further than 820×600', async () => {
    const windows = shownWindows();
    assert(windows.length === 1, `windows of the app: ${JSON.stringify(appWindows())}`);
    const props = spawnSync('xprop', ['-id', windows[0].id, 'WM_NAME', 'WM_NORMAL_HINTS', 'WM_CLASS'], { encoding: 'utf8' });
    assert(props.status === 0, `xprop: ${props.stderr}`);
    assert(/WM_NAME\([A-Z0-9_]+\) = "Lumra"/.test(props.stdout), props.stdout);
    // Desktops match the window to the desktop entry by its class (StartupWMClass).
    assert(/WM_CLASS\(STRING\) = "com.lumra.desktop", "com.lumra.desktop"/.test(props.stdout), props.stdout);
    const min = /minimum size: (\d+) by (\d+)/.exec(props.stdout);
    assert(min && Number(min[1]) >= 820 && Number(min[2]) >= 600, props.stdout);
  });

  await check('the desktop’s own title bar sits above the page, nothing over it', async () => {
    const [window] = shownWindows();
    const page = await session.execute('return { width: window.innerWidth, height: window.innerHeight };');
    // No compositor here, so the window has no shadow margins: what the page lacks in height is the header bar.
    const header = window.height - page.height;
    assert(header >= 30 && header <= 80 && page.width === window.width, JSON.stringify({ window, page }));
  });

  await check('the AppStream screenshot of signing in, from the real window', () =>
    grabAppStreamScreenshot(
      session,
      artifacts,
      'sign-in',
      `return [...document.querySelectorAll('h1')].some((h) => h.textContent.trim() === 'Welcome back');`,
    ),
  );

  await check('the bridge global is frozen and not writable', async () => {
    const state = await session.execute(
      `const before = window.__LUMRA_BRIDGE__;
       try { window.__LUMRA_BRIDGE__ = null; } catch (e) {}
       return { same: window.__LUMRA_BRIDGE__ === before, frozen: Object.isFrozen(before) };`,
    );
    assert(state.same && state.frozen, JSON.stringify(state));
  });

  await check('screen_recording_allowed round-trips a boolean', async () => {
    const reply = await invoke(session, 'screen_recording_allowed');
    assert(reply.ok && typeof reply.value === 'boolean', JSON.stringify(reply));
  });

  await check('secret_set then secret_get against the live keyring', async () => {
    const account = `e2e-${Date.now()}`;
    const value = 'tok-“quoted”-✓';
    const set = await invoke(session, 'secret_set', { account, value });
    assert(set.ok && set.value === null, `secret_set ${JSON.stringify(set)}`);
    const got = await invoke(session, 'secret_get', { account });
    assert(got.ok && got.value === value, `secret_get ${JSON.stringify(got)}`);
    const deleted = await invoke(session, 'secret_delete', { account });
    assert(deleted.ok && deleted.value === null, `secret_delete ${JSON.stringify(deleted)}`);
    const gone = await invoke(session, 'secret_get', { account });
    assert(gone.ok && gone.value === null, `secret_get after delete ${JSON.stringify(gone)}`);
  });

  await check('an unknown command rejects with a string', async () => {
    const reply = await invoke(session, 'no_such_command');
    assert(!reply.ok && reply.type === 'string' && reply.error.includes('no_such_command'), JSON.stringify(reply));
  });

  await check('a missing argument rejects with a string naming the key', async () => {
    const reply = await invoke(session, 'secret_get', {});
    assert(!reply.ok && reply.type === 'string' && reply.error.includes('account'), JSON.stringify(reply));
  });

  await check('shell operations outside the allowed set are refused', async () => {
    for (const name of ['plugin:window|close', 'plugin:window|hide', 'plugin:shell|open']) {
      const reply = await invoke(session, name);
      assert(!reply.ok && reply.error === `operation not allowed: ${name}`, `${name}: ${JSON.stringify(reply)}`);
    }
    const focus = await invoke(session, 'plugin:window|set_focus');
    assert(focus.ok && focus.value === null, `set_focus ${JSON.stringify(focus)}`);
    const current = await invoke(session, 'plugin:deep-link|get_current');
    assert(current.ok && current.value === null, `get_current ${JSON.stringify(current)}`);
    // This test build has no update endpoint: the answer comes back later, from the updater's worker thread.
    const update = await invoke(session, 'plugin:updater|check');
    assert(!update.ok && update.error === 'updates are not configured in this build', JSON.stringify(update));
  });

  await check('only the injected script can call the backend: a message without its key is refused', async () => {
    const reply = await postRaw(session, JSON.stringify({ cmd: 'secret_get', args: { account: 'lumra_token' } }));
    assert(!reply.ok && reply.error === 'the bridge is not available to this page', JSON.stringify(reply));
    const wrong = await postRaw(session, JSON.stringify({ cmd: 'secret_get', args: { account: 'x' }, key: '00' }));
    assert(!wrong.ok && wrong.error === 'the bridge is not available to this page', JSON.stringify(wrong));
  });

  await check('a 100 000-level message is refused and the app keeps answering', async () => {
    const deep = `{"cmd":"secret_get","key":"${bridgeKey}","args":{"account":${'['.repeat(100000)}${']'.repeat(100000)}}}`;
    const reply = await postRaw(session, deep);
    assert(!reply.ok && reply.error === 'malformed bridge message: nested deeper than 32 levels', JSON.stringify(reply));
    const after = await invoke(session, 'screen_recording_allowed');
    assert(after.ok && after.value === true, JSON.stringify(after));
  });

  await check('a key given twice in the arguments is refused in the command surface’s words', async () => {
    const text = `{"cmd":"start_capture","key":"${bridgeKey}","args":{"sources":{"system":true,"microphone":false,"system":false}}}`;
    const reply = await postRaw(session, text);
    assert(
      !reply.ok && reply.error === 'invalid args `sources` for command `start_capture`: duplicate field `system`',
      JSON.stringify(reply),
    );
    const twice = await postRaw(session, `{"cmd":"secret_get","key":"${bridgeKey}","args":{"account":"a","account":"b"}}`);
    assert(
      !twice.ok && twice.error === 'invalid args for command `secret_get`: duplicate key `account`',
      JSON.stringify(twice),
    );
  });

  await check('every app response carries a strict Content-Security-Policy and inline scripts do not run', async () => {
    const policy = await session.executeAsync(
      `fetch('/index.html').then((r) => arguments[0](r.headers.get('content-security-policy')), (e) => arguments[0](String(e)));`,
    );
    assert(/(^|; )script-src 'self'(;|$)/.test(policy), `policy: ${policy}`);
    const outcome = await session.executeAsync(
      `const done = arguments[0];
       let violations = 0;
       document.addEventListener('securitypolicyviolation', () => { violations += 1; });
       const holder = document.createElement('div');
       holder.innerHTML = '<img src="data:," onerror="window.__e2eInline = (window.__e2eInline || 0) + 1">' +
         '<a href="javascript:window.__e2eInline = 9">x</a>';
       document.body.appendChild(holder);
       const script = document.createElement('script');
       script.textContent = 'window.__e2eInline = (window.__e2eInline || 0) + 1;';
       document.body.appendChild(script);
       holder.querySelector('a').click();
       setTimeout(() => { holder.remove(); script.remove();
         done({ ran: window.__e2eInline === undefined ? 0 : window.__e2eInline, violations }); }, 500);`,
    );
    assert(outcome.ran === 0 && outcome.violations >= 2, JSON.stringify(outcome));
  });

  await check('a recording streams from the recordings folder with its length and type; nothing else does', async () => {
    const name = 'lumra-1700000000000.mic.wav';
    const bytes = Buffer.alloc(3 * 1024 * 1024 + 17);
    for (let i = 0; i < bytes.length; i += 1) bytes[i] = (i * 31 + (i >> 12)) & 0xff;
    writeFileSync(path.join(recordings, name), bytes);
    writeFileSync(path.join(outside, 'lumra-1.wav'), bytes.subarray(0, 64));
    symlinkSync(path.join(outside, 'lumra-1.wav'), path.join(recordings, 'lumra-2.wav'));
    writeFileSync(path.join(recordings, 'notes.wav'), bytes.subarray(0, 64));
    const fetchAll = `const [names, done] = arguments;
      Promise.all(names.map((n) => fetch('/recordings/' + n).then(async (r) => {
        const data = new Uint8Array(await r.arrayBuffer());
        let sum = 0;
        for (let i = 0; i < data.length; i += 1) sum = (sum * 31 + data[i]) >>> 0;
        return { status: r.status, type: r.headers.get('content-type'), length: r.headers.get('content-length'),
          size: data.length, sum };
      }))).then(done, (e) => done(String(e)));`;
    const names = [name, 'lumra-2.wav', 'notes.wav', 'lumra-9.wav', '..%2Flumra-1.wav'];
    const [ok, ...refused] = await session.executeAsync(fetchAll, [names]);
    let sum = 0;
    for (const b of bytes) sum = (sum * 31 + b) >>> 0;
    assert(ok.status === 200 && ok.type === 'audio/wav', JSON.stringify(ok));
    assert(ok.length === String(bytes.length) && ok.size === bytes.length && ok.sum === sum, JSON.stringify(ok));
    assert(refused.every((r) => r.status === 404), JSON.stringify(refused));
    // Later sessions would list these as recordings not uploaded, and the dock's list of them would cover
    // the vault's controls.
    for (const planted of [name, 'lumra-2.wav', 'notes.wav']) rmSync(path.join(recordings, planted));
  });

  await check('an outside link opens in the browser and the view stays', async () => {
    const before = openedUrls().length;
    await session.execute(
      `for (const [id, target] of [['e2e-out', ''], ['e2e-blank', '_blank']]) {
         const a = document.createElement('a');
         a.id = id; a.href = 'https://example.com/' + id; a.textContent = id;
         if (target) a.target = target;
         a.style.cssText = 'position:fixed;left:300px;top:' + (id === 'e2e-out' ? 300 : 340) + 'px;z-index:99999;font-size:20px;background:#fff';
         document.body.appendChild(a);
       }`,
    );
    await session.click(await session.findCss('#e2e-out'));
    await session.click(await session.findCss('#e2e-blank'));
    await session.execute(`location.href = 'https://example.com/scripted';`);
    await waitFor('the browser to be asked twice', async () => openedUrls().length >= before + 2);
    await new Promise((r) => setTimeout(r, 500));
    const url = await session.url();
    assert(url === `${APP_ORIGIN}index.html`, `view navigated to ${url}`);
    const opened = openedUrls().slice(before);
    assert(
      JSON.stringify(opened.sort()) === JSON.stringify(['https://example.com/e2e-blank', 'https://example.com/e2e-out']),
      `opened ${JSON.stringify(opened)} (a scripted navigation must open nothing)`,
    );
  });

  await check('two exports of the same name both land in the download folder, the second numbered', async () => {
    const name = 'q3-planning-transcript.csv';
    // One after the other, as two clicks on an export would start them.
    await downloadFromPage(session, [[name, '\uFEFF"Timestamp","Speaker","Text"\r\n"0:01","Ana","first"']]);
    await downloadEvents(session, 1);
    await downloadFromPage(session, [[name, '\uFEFF"Timestamp","Speaker","Text"\r\n"0:02","Ben","second"']]);
    const events = await downloadEvents(session, 2);
    const second = 'q3-planning-transcript (2).csv';
    assert(
      events.every((e) => e.event === 'download://saved') &&
        JSON.stringify(events.map((e) => e.path).sort()) ===
          JSON.stringify([path.join(downloads, name), path.join(downloads, second)].sort()),
      JSON.stringify(events),
    );
    const texts = [name, second].map((n) => readFileSync(path.join(downloads, n), 'utf8'));
    assert(
      JSON.stringify(texts.map((t) => /"(first|second)"$/.exec(t)?.[1]).sort()) === '["first","second"]' &&
        texts.every((t) => t.startsWith('\uFEFF"Timestamp"')),
      JSON.stringify(texts),
    );
  });

  await check('a download that cannot be saved is reported with the file and the reason', async () => {
    // The download folder's place is taken by a file, so the folder can be neither used nor made.
    renameSync(downloads, `${downloads}.kept`);
    writeFileSync(downloads, 'not a folder');
    try {
      await session.execute('window.__e2eDownloads = [];');
      await downloadFromPage(session, [['action-items.csv', 'x']]);
      const [event] = await downloadEvents(session, 1);
      assert(
        event.event === 'download://failed' && event.name === 'action-items.csv' && /Downloads/.test(event.error),
        JSON.stringify(event),
      );
      await new Promise((r) => setTimeout(r, 300));
      const grab = spawnSync('import', ['-window', 'root', path.join(artifacts, 'window-download-failed.png')]);
      assert(grab.status === 0, `import failed: ${grab.stderr}`);
    } finally {
      rmSync(downloads);
      renameSync(`${downloads}.kept`, downloads);
    }
  });

  await check('screenshots of the page and of the whole screen', async () => {
    const png = await session.screenshot();
    writeFileSync(screenshotPath, Buffer.from(png, 'base64'));
    const grab = spawnSync('import', ['-window', 'root', screenPath]);
    assert(grab.status === 0, `import failed: ${grab.stderr}`);
  });
  await check('a second launch with a lumra: link reaches the running page', async () => {
    // Kept in session storage: the interface may reload the page when it handles the link.
    await session.execute(
      `sessionStorage.setItem('e2eLinks', '[]');
       window.__LUMRA_BRIDGE__.listen('deep-link://new-url', (urls) => {
         const seen = JSON.parse(sessionStorage.getItem('e2eLinks') || '[]');
         sessionStorage.setItem('e2eLinks', JSON.stringify([...seen, urls]));
       });`,
    );
    const code = await runSecondInstance('lumra://auth?code=x');
    assert(code === 0, `second instance exited with ${code}`);
    const links = await waitFor('the new-url event', async () => {
      // A page that is being reloaded answers nothing; ask the next one.
      const stored = await session.execute("return sessionStorage.getItem('e2eLinks')").catch(() => null);
      const got = JSON.parse(stored || '[]');
      return got.length > 0 ? got : null;
    });
    assert(JSON.stringify(links) === JSON.stringify([['lumra://auth?code=x']]), JSON.stringify(links));
  });

} finally {
  await session.close().catch(() => {});
}

// A fresh start opened by a link: the page can ask for the launch link, and it also comes as an event.
const launched = await Session.create(driver, {
  'webkitgtk:browserOptions': { binary, args: ['--automation', 'lumra://auth?code=launch'] },
});
await launched.setTimeouts({ script: 30000 });
try {
  await check('a launch with a lumra: link answers it to get_current', async () => {
    // The interface may reload the page while it handles the link; ask again on a page that is gone.
    let current;
    for (let attempt = 0; !current; attempt += 1) {
      try {
        await waitFor('the bridge', () =>
          launched.execute('return document.readyState === "complete" && !!window.__LUMRA_BRIDGE__'),
        );
        current = await invoke(launched, 'plugin:deep-link|get_current');
      } catch (error) {
        if (attempt >= 3 || !/unload|no such frame/.test(String(error))) throw error;
        await new Promise((r) => setTimeout(r, 500));
      }
    }
    assert(current.ok && JSON.stringify(current.value) === '["lumra://auth?code=launch"]', JSON.stringify(current));
  });

  await check('local storage written by the previous launch is still there', async () => {
    const kept = await launched.execute(`return localStorage.getItem('lumra_e2e_kept');`);
    assert(kept === 'kept across launches', `found ${JSON.stringify(kept)}`);
  });
} finally {
  await launched.close().catch(() => {});
}

const { call: service, createAccount } = standIn(serviceUrl);

// A signed-in interface on the stand-in, with one meeting that has a summary, a transcript and a recording.
const email = `window-${Date.now()}@example.com`;
const token = await createAccount(email, 'a fine password');
const planted = await service('POST', '/__test/meetings', {
  email,
  title: 'Roadmap review',
  platform: 'zoom',
  summary: {
    title: 'Roadmap review',
    summaryHtml: '<p><strong>Decided:</strong> ship on Friday</p>',
    actionItems: [{ task: 'Send the notes', owner: 'Ann', completed: false }],
  },
  transcript: {
    segments: [
      { speaker: 'Ann', text: 'Welcome everyone.', startMs: 0, endMs: 4000 },
      { speaker: 'Bo', text: 'The budget is set, "finally".', startMs: 4000, endMs: 9000 },
    ],
  },
  audio: { seconds: 10, bursts: [[0, 4], [5, 9]] },
});
const meetingId = planted.meeting.id;
// Two earlier meetings, so that the overview in the AppStream screenshot looks like a vault in use.
for (const [title, platform, hoursAgo, decided, task, owner] of [
  ['Weekly design sync', 'meet', 26, 'the new onboarding flow goes to user testing', 'Book five test sessions', 'Bo'],
  ['Acme onboarding call', 'teams', 50, 'Acme starts with the team plan in March', 'Share the setup guide with Acme', 'Ann'],
]) {
  await service('POST', '/__test/meetings', {
    email,
    title,
    platform,
    createdAt: new Date(Date.now() - hoursAgo * 3600 * 1000).toISOString(),
    summary: {
      title,
      summaryHtml: `<p><strong>Decided:</strong> ${decided}</p>`,
      actionItems: [{ task, owner, completed: false }],
    },
  });
}

const vault = await Session.create(driver, { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } });
await vault.setTimeouts({ script: 30000 });

async function clickButton(text) {
  const found = await waitFor(`the button "${text}"`, () =>
    vault.execute(
      `return [...document.querySelectorAll('button, a')].find((b) =>
         (b.textContent || '').trim() === arguments[0] || b.getAttribute('aria-label') === arguments[0]) || null;`,
      [text],
    ),
  );
  await vault.click(Object.values(found)[0]);
}

try {
  // Before the exports: their notices would be in the pictures.
  await check('the AppStream screenshots of the overview and of a meeting, from the real window', async () => {
    await waitFor('the app page', () => vault.execute('return document.readyState === "complete" && !!window.__LUMRA_BRIDGE__'));
    const stored = await invoke(vault, 'secret_set', { account: 'lumra_token', value: token });
    assert(stored.ok, JSON.stringify(stored));
    const heading = (text) => `[...document.querySelectorAll('h1, h2, h3')].some((h) => h.textContent.trim() === ${JSON.stringify(text)})`;
    await vault.execute(`localStorage.setItem('lumra_backend', arguments[0]); location.href = arguments[1];`, [serviceUrl, `${APP_ORIGIN}dashboard`]);
    await grabAppStreamScreenshot(vault, artifacts, 'overview',
      `return ${heading('Overview')} && document.body.textContent.includes('Acme onboarding call');`);
    await vault.execute('location.href = arguments[0];', [`${APP_ORIGIN}dashboard?tab=vault&meeting=${meetingId}`]);
    await grabAppStreamScreenshot(vault, artifacts, 'meeting',
      `return ${heading('Roadmap review')} && document.body.textContent.includes('ship on Friday');`);
  });

  await check('the vault’s exports and the recording download land in the download folder', async () => {
    await waitFor('the app page', () => vault.execute('return document.readyState === "complete" && !!window.__LUMRA_BRIDGE__'));
    const stored = await invoke(vault, 'secret_set', { account: 'lumra_token', value: token });
    assert(stored.ok, JSON.stringify(stored));
    await vault.execute(
      `localStorage.setItem('lumra_backend', arguments[0]); location.href = arguments[1];`,
      [serviceUrl, `${APP_ORIGIN}dashboard?tab=vault&meeting=${meetingId}`],
    );
    await waitFor('the meeting', () =>
      vault
        .execute(`return [...document.querySelectorAll('h1, h2')].some((h) => h.textContent.trim() === 'Roadmap review');`)
        .catch(() => false),
    );
    await downloadFromPage(vault, []); // only starts listening for the shell's download reports
    await clickButton('Export');
    await clickButton('Transcript CSV');
    await downloadEvents(vault, 1);
    await clickButton('Transcript CSV');
    await downloadEvents(vault, 2);
    const names = ['roadmap-review-transcript.csv', 'roadmap-review-transcript (2).csv'];
    for (const name of names) {
      const text = readFileSync(path.join(downloads, name), 'utf8');
      assert(
        text === '\uFEFF"Timestamp","Speaker","Text"\r\n"00:00","Ann","Welcome everyone."\r\n"00:04","Bo","The budget is set, ""finally""."',
        `${name}: ${JSON.stringify(text)}`,
      );
    }
    await waitFor('the recording to load', () => vault.execute(`return document.querySelector('a.player__download')?.href.startsWith('blob:') || false;`));
    await clickButton('Download recording');
    const [, , recording] = await downloadEvents(vault, 3);
    assert(recording.event === 'download://saved' && recording.name === 'Roadmap-review.wav', JSON.stringify(recording));
    const wav = readFileSync(recording.path);
    assert(wav.subarray(0, 4).toString() === 'RIFF' && wav.subarray(8, 12).toString() === 'WAVE', 'not a WAV file');

    // The window with the export panel, at its usual size and at its narrowest.
    await vault.execute('window.scrollTo(0, 0);');
    for (const [label, width] of [['wide', 1280], ['narrow', 820]]) {
      await vault.cmd('POST', '/window/rect', { width, height: 832 });
      await waitFor('the export panel', () =>
        vault.execute(`return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Transcript CSV');`),
      );
      await vault.executeAsync('requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(arguments[0], 500)));');
      const grab = spawnSync('import', ['-window', 'root', path.join(artifacts, `window-vault-export-${label}.png`)]);
      assert(grab.status === 0, `import failed: ${grab.stderr}`);
    }
  });
} finally {
  await vault.close().catch(() => {});
}

// WebKit does not print pages that a WebDriver session controls: this launch runs without one, signed in by the
// session before (keyring and local storage persist). A script of the test's (test builds only) opens the meeting
// and presses "Save as PDF" as a user would, and the print dialog answers itself with a PDF file.
await check('“Save as PDF” prints the meeting’s document from its invisible frame, not the app’s page', async () => {
  mkdirSync(printDir, { recursive: true });
  const pdf = path.join(printDir, 'printed.pdf');
  const script = path.join(printDir, 'print.js');
  writeFileSync(
    script,
    // Each step clicks again until the next control shows: a list that renders anew may swallow a click.
    `const control = (text) =>
       [...document.querySelectorAll('button')].find((b) => b.textContent.trim().startsWith(text));
     const steps = ['Vault', 'Roadmap review', 'Export', 'Save as PDF'];
     let step = 0;
     const timer = setInterval(() => {
       if (step + 1 < steps.length && control(steps[step + 1])) step += 1;
       const next = control(steps[step]);
       if (next) next.click();
       if (step === steps.length - 1 && next) clearInterval(timer);
     }, 700);`,
  );
  const app = spawn(binary, [], {
    stdio: ['ignore', 'ignore', 'inherit'],
    env: { ...process.env, LUMRA_TEST_PRINT_TO_PDF: pdf, LUMRA_TEST_PAGE_SCRIPT: script },
  });
  const exited = new Promise((resolve) => app.on('exit', resolve));
  try {
    const text = await waitFor(
      'the printed PDF',
      async () => {
        if (!existsSync(pdf) || statSync(pdf).size === 0) return null;
        const out = spawnSync('pdftotext', [pdf, '-'], { encoding: 'utf8' });
        return out.status === 0 && out.stdout.includes('Generated by Lumra') ? out.stdout : null;
      },
      3 * WAIT_MS,
    );
    for (const expected of ['Meeting Notes', 'Roadmap review', 'Summary', 'ship on Friday', 'Action Items', 'Send the notes', 'Transcript', 'Welcome everyone.']) {
      assert(text.includes(expected), `"${expected}" missing from the printed document: ${text}`);
    }
    assert(!text.includes('Meeting Vault') && !text.includes('Back to vault'), `the app's own page was printed: ${text}`);
    copyFileSync(pdf, path.join(artifacts, 'window-printed.pdf'));
  } finally {
    app.kill('SIGTERM');
    await exited;
  }
});

finish();
