// The recording, end to end: the real lumra-desktop (test build) in a window under Xvfb, the real capture
// tool on a private PulseAudio server, and the stand-in service. Signs in, presses Record in the dock,
// plays known far-end audio into the default output and feeds the microphone, presses Stop, then checks
// what reached the service. Started by scripts/test-desktop-recording.sh, which provides the servers.
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { Session, waitForDriver } from '../../desktop/shell/tests/e2e/webdriver.mjs';

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
};
const BINARY = env('LUMRA_DESKTOP_BIN');
const DRIVER = env('WEBDRIVER_URL');
const SERVICE = env('LUMRA_SERVICE_URL');
const ARTIFACTS = env('LUMRA_ARTIFACTS');
const FAR_END = env('LUMRA_FAR_END_WAV');
const NEAR_END = env('LUMRA_NEAR_END_WAV');
const EMAIL = 'demo@lumra.local';
const PASSWORD = env('LUMRA_DEMO_PASSWORD');
const PLAY_MS = 4000;
const SETTLE_MS = 1500; // an idle sink starts delivering up to ~2 s after a recorder connects
const LENGTH_SLACK_S = 0.5;
const SAME_LENGTH_S = 0.1;
const POLL_MS = 100;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let failures = 0;

function check(condition, message) {
  console.log(`${condition ? 'ok' : 'not ok'} - ${message}`);
  if (!condition) failures += 1;
}

async function waitFor(what, probe, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe().catch(() => null);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(POLL_MS);
  }
}

function play(args) {
  return new Promise((resolve, reject) => {
    const child = spawn('paplay', args, { stdio: 'inherit' });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`paplay ${args.join(' ')} exited ${code}`))));
  });
}

/** Peak of a 16-bit PCM WAV body (after the 44-byte header), 0..1. */
function peakOf(bytes) {
  let peak = 0;
  for (let i = 44; i + 1 < bytes.length; i += 2) peak = Math.max(peak, Math.abs(bytes.readInt16LE(i)));
  return peak / 32768;
}

await waitForDriver(DRIVER, 20000);
const session = await Session.create(DRIVER, { 'webkitgtk:browserOptions': { binary: BINARY, args: ['--automation'] } });
await session.setTimeouts({ script: 60000 });
const shot = async (name) => writeFileSync(path.join(ARTIFACTS, `${name}.png`), Buffer.from(await session.screenshot(), 'base64'));
const dockText = () => session.execute("return document.querySelector('section[aria-label=\"Recorder\"]')?.innerText ?? ''");
const dockStatus = () => session.execute("return document.querySelector('section[aria-label=\"Recorder\"] [role=status]')?.textContent ?? ''");
const pressDockButton = (label) =>
  session.execute(
    `const dock = document.querySelector('section[aria-label="Recorder"]');
     const button = dock && [...dock.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0]);
     if (!button) return false;
     button.click();
     return true;`,
    [label],
  );

try {
  // Sign in with the demo account through the form, as a user would.
  await waitFor('the sign-in screen', () => session.execute("return !!document.getElementById('signin-email')"));
  const typeInto = async (selector, text) => {
    const element = await session.findCss(selector);
    await session.cmd('POST', `/element/${element}/value`, { text });
  };
  await typeInto('#signin-email', EMAIL);
  await typeInto('input[type=password]', PASSWORD);
  await session.click(await session.findCss('button[type=submit]'));
  await waitFor('the dock', async () => (await dockText()).includes('Record'));
  await sleep(500);
  await shot('desktop-dock-idle');
  check(true, 'signed in; the dock shows');

  // Record.
  check(await pressDockButton('Record'), 'pressed Record in the dock');
  await waitFor('the recording phase', async () => (await dockStatus()) === 'Recording…', 15000);
  const recordingFrom = Date.now();
  await sleep(SETTLE_MS);
  await Promise.all([play([FAR_END]), play(['--device=mic_feed', NEAR_END])]);
  await sleep(500);
  await shot('desktop-dock-recording');
  check(/\d\d:\d\d · /.test(await dockText()), 'the live card shows the timer and the microphone');

  // Stop, and catch the later phases on the way.
  check(await pressDockButton('Stop'), 'pressed Stop');
  const recordedSeconds = (Date.now() - recordingFrom) / 1000;
  const seen = new Set();
  await waitFor(
    'the vault with the new meeting',
    async () => {
      const status = await dockStatus();
      if (status && !seen.has(status)) {
        seen.add(status);
        await sleep(250); // the window's next frame
        await shot(`desktop-dock-${status === 'Uploading…' ? 'uploading' : status === 'Summarizing…' ? 'processing' : 'other'}`);
      }
      return (await session.url()).includes('meeting=');
    },
    120000,
  );
  console.log(`# phases seen after Stop: ${[...seen].join(', ') || '(too quick to see)'}`);
  const address = new URL(await session.url());
  const meetingId = address.searchParams.get('meeting');
  check(address.searchParams.get('tab') === 'vault' && /^mtg_/.test(meetingId ?? ''), `the address opens the meeting in the vault (${address.search})`);
  await sleep(300);
  await shot('desktop-after-upload');

  // What reached the service.
  const listing = await (await fetch(`${SERVICE}/__test/meetings?email=${encodeURIComponent(EMAIL)}`)).json();
  const meeting = listing.meetings.find((m) => m.id === meetingId);
  check(!!meeting, 'the meeting exists at the service');
  check(meeting?.source === 'desktop' && meeting?.platform === 'desktop', 'created as a desktop recording');
  for (const [kind, key] of [['audio', 'audioUrl'], ['mic', 'micUrl'], ['tab', 'tabUrl']]) {
    const file = meeting?.files?.[kind];
    const seconds = file?.wav?.durationSeconds ?? 0;
    console.log(`# ${kind}.wav: ${file?.size ?? 0} bytes, ${seconds.toFixed(3)} s at ${file?.wav?.sampleRate ?? '?'} Hz, ${file?.wav?.channels ?? '?'} channel(s)`);
    check(!!file?.wav, `${kind}.wav is stored and is a WAV file`);
    // The capture starts delivering a moment after Record (the sound server's streams start up), so a
    // file covers the played audio and never more than the time between Record and Stop.
    check(
      seconds >= PLAY_MS / 1000 && seconds <= recordedSeconds + LENGTH_SLACK_S,
      `${kind}.wav lasts ${seconds.toFixed(2)} s: at least the ${PLAY_MS / 1000} s played, at most the ${recordedSeconds.toFixed(2)} s recorded`,
    );
    check(typeof meeting?.[key] === 'string' && meeting[key].endsWith(`/meetings/${meetingId}/${kind}.wav`), `processing was requested with ${key}`);
  }
  const lengths = ['audio', 'mic', 'tab'].map((kind) => meeting?.files?.[kind]?.wav?.durationSeconds ?? 0);
  check(Math.max(...lengths) - Math.min(...lengths) <= SAME_LENGTH_S, 'the mix and both channels have the same length');
  check(meeting?.hasAudio === true && Math.abs(meeting?.durationSeconds - lengths[0]) < 0.01, 'processing read the mix and its length');

  // The files carry sound: the far end in the system channel, the near end in the microphone channel.
  const login = await fetch(`${SERVICE}/api/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: EMAIL, password: PASSWORD }),
  });
  const { token } = await login.json();
  for (const [kind, key] of [['tab', 'tabUrl'], ['mic', 'micUrl'], ['audio', 'audioUrl']]) {
    const response = await fetch(meeting[key].replace('localhost', '127.0.0.1'), { headers: { Authorization: `Bearer ${token}` } });
    const peak = peakOf(Buffer.from(await response.arrayBuffer()));
    console.log(`# ${kind}.wav peak ${peak.toFixed(3)}`);
    check(peak > 0.05, `${kind}.wav is not silent`);
  }
} catch (error) {
  failures += 1;
  console.log(`not ok - ${error && error.stack ? error.stack : error}`);
  console.log(`# dock: ${JSON.stringify(await dockText().catch(() => ''))}`);
  await shot('desktop-failure').catch(() => undefined);
} finally {
  await session.close().catch(() => undefined);
}

console.log(failures === 0 ? '# desktop recording: all checks passed' : `# desktop recording: ${failures} check(s) failed`);
process.exit(failures === 0 ? 0 : 1);
