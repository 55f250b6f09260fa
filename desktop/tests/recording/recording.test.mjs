// The end-to-end recording test: the real lumra-desktop (test build) in a real window, the real capture tool
// against a private sound server, the stand-in service. Sign in, press Record in the dock, play a far end into
// the default output and speak into the microphone, press Stop; then check what reached the service.
// Started by run_recording_test.sh, which provides every server and the environment.
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, linkSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  DOCK, atRest, dockState, find, launchApp, makeReport, phaseLog, saveScreenshot, serviceClient, settled, signIn, sleep,
  testEnv, useService, waitFor, watchPhases,
} from './harness.mjs';
import { startLatencyProxy } from './latency_proxy.mjs';
import { HEADER_BYTES, peak, readWav, toneLevel, writeToneWav } from './wav_signals.mjs';

const { binary, driver, serviceUrl, serviceData, recordingsDir, work, artifacts } = testEnv();

const POLL_MS = 100;
const UPLOAD_WAIT_MS = 90000;
const PROCESSED_WAIT_MS = 30000; // the stand-in's processing time plus the open meeting's next look
const STREAM_SETTLE_MS = 2500; // an idle null sink starts delivering up to ~2 s after a recorder connects
const AFTER_PLAYBACK_MS = 1000;
const SHOT_MARGIN = 12; // pixels around the dock in its screenshots
// The meeting's creation and the processing request are held back this long on their way to the service, so the
// dock's "Uploading…" and "Summarizing…" last long enough for a screenshot (locally they take milliseconds).
const SERVICE_LATENCY_MS = 1500;
const SLOW_ROUTES = [['POST', /^\/api\/meetings$/], ['POST', /^\/api\/meetings\/[^/]+\/process$/]];

// What the far end says (played into the default output) and what the user says (fed to the microphone):
// two tones far enough apart that each channel's content can be told from the other.
const FAR_END = { rate: 48000, channels: 2, seconds: 4, frequency: 440, amplitude: 0.5, syllableRate: 3 };
const NEAR_END = { rate: 44100, channels: 1, seconds: 4, frequency: 1000, amplitude: 0.5, syllableRate: 4 };

// The recorded files: mono 16-bit PCM at the system audio's rate.
const RECORDED_RATE = 48000;
// A file covers at least the time from the start of the playback to the Stop click (the streams deliver by
// then), and at most the time the capture tool ran (from the Record click to just after the Stop click).
const SLACK_S = 0.5;
const ONSET_LEVEL = 0.01; // where a tone starts and ends in a recorded file
const TONE_SLACK_S = 0.15; // a played tone keeps its length in the recording (nothing dropped or repeated)
const TIMELINE_SLACK_S = 0.75; // players' and the capture tool's start and stop latencies
const CHANNEL_SPREAD_S = 1.0; // the two sources start up to ~0.7 s apart
const MIN_TONE_LEVEL = 0.05; // RMS of a tone that was really recorded (the channels are normalised)
const MIN_TONE_RATIO = 10; // a channel's own tone over the other's

const { check, failures, log } = makeReport();
const { createAccount, meetings: serviceMeetings } = serviceClient(serviceUrl);
const figures = {};

// The driver's element screenshot comes out black for the dock (a fixed-position card), so the dock is cut out
// of a screenshot of the view, with a margin for its shadow.
async function saveDockShot(session, name) {
  await settled(session);
  const png = Buffer.from(await session.screenshot(), 'base64');
  const box = await session.execute(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect(), s = window.devicePixelRatio || 1;
     return { x: r.left * s, y: r.top * s, w: r.width * s, h: r.height * s };`,
    [DOCK],
  );
  const x = Math.max(0, Math.floor(box.x) - SHOT_MARGIN);
  const y = Math.max(0, Math.floor(box.y) - SHOT_MARGIN);
  const geometry = `${Math.ceil(box.w) + 2 * SHOT_MARGIN}x${Math.ceil(box.h) + 2 * SHOT_MARGIN}+${x}+${y}`;
  const view = path.join(work, 'view.png');
  writeFileSync(view, png);
  const cut = spawnSync('convert', [view, '-crop', geometry, '+repage', path.join(artifacts, `${name}.png`)]);
  if (cut.status !== 0) throw new Error(`convert: ${cut.stderr}`);
}

function saveWindowShot(session, name) {
  return saveScreenshot(session, artifacts, name);
}

// Opens the open meeting's transcript once it has lines and reads them (time, speaker where it changes, text).
const SHOW_TRANSCRIPT = `
  const norm = (s) => (s || '').replace(/\\s+/g, ' ').trim();
  const show = [...document.querySelectorAll('button')].find((b) => norm(b.textContent) === 'Show full transcript');
  if (show) show.click();
  const section = document.querySelector('section[aria-label="Transcript"]');
  const lines = section ? [...section.querySelectorAll('li')].map((li) => norm(li.textContent)) : [];
  if (!lines.length) return null;
  section.scrollIntoView({ block: 'center' });
  return { meetingId: new URL(location.href).searchParams.get('meeting'), lines };`;

const BUSY_SHOT_NUMBER = { recording: 2, stopping: 3, uploading: 4 };

/**
 * Screenshots the dock once in each phase it shows after Stop, keeping a shot only when the phase was the same
 * before and after it was taken, until the dock is at rest again.
 */
async function shootBusyPhases(session, deadline) {
  const shot = new Set();
  for (;;) {
    const before = await dockState(session);
    if (!before) throw new Error('the recorder dock went away');
    if (atRest(before.phase)) return [...shot];
    if (!shot.has(before.phase)) {
      await saveDockShot(session, `dock-${BUSY_SHOT_NUMBER[before.phase]}-${before.phase}`);
      const after = await dockState(session);
      if (after && after.phase === before.phase) shot.add(before.phase);
    }
    if (Date.now() > deadline) throw new Error(`the dock stayed in ${before.phase}`);
    await sleep(POLL_MS / 2);
  }
}

// --- the sound server ---

function pactlShort(kind) {
  const out = spawnSync('pactl', ['list', 'short', kind], { encoding: 'utf8' });
  if (out.status !== 0) throw new Error(`pactl list short ${kind}: ${out.stderr}`);
  return out.stdout.split('\n').filter(Boolean).map((line) => line.split('\t'));
}

/** Names of the sources that client programs record from (the server's own remapping streams left out). */
function recordedSources() {
  const names = new Map(pactlShort('sources').map(([index, name]) => [index, name]));
  return pactlShort('source-outputs')
    .filter(([, , client]) => client !== '-')
    .map(([, source]) => names.get(source) ?? `#${source}`)
    .sort();
}

function play(device, file) {
  return new Promise((resolve, reject) => {
    const child = spawn('paplay', [`--device=${device}`, file], { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`paplay ${device}: ${code} ${stderr}`))));
  });
}

// --- the stored files ---

function storedFile(meetingId, kind) {
  const root = path.join(serviceData, 'blobs');
  for (const owner of existsSync(root) ? readdirSync(root) : []) {
    const file = path.join(root, owner, 'meetings', meetingId, `${kind}.wav`);
    if (existsSync(file)) return file;
  }
  return null;
}

const RECORDING_FILE = /^lumra-\d+(\.mic|\.sys)?\.wav$/;
const KEEP_POLL_MS = 20; // the files stay at least as long as the processing request is held back (1.5 s)

/**
 * The app deletes a recording's files once the service has them. Hard links made the moment they appear (each
 * file appears whole, renamed into place) keep them for comparing with what was stored.
 */
function keepRecordingFiles() {
  const kept = path.join(work, 'kept');
  mkdirSync(kept, { recursive: true });
  const timer = setInterval(() => {
    for (const name of readdirSync(recordingsDir).filter((n) => RECORDING_FILE.test(n))) {
      if (existsSync(path.join(kept, name))) continue;
      try {
        linkSync(path.join(recordingsDir, name), path.join(kept, name));
      } catch {
        // deleted meanwhile: the check below says so
      }
    }
  }, KEEP_POLL_MS);
  return {
    stop: () => clearInterval(timer),
    /** The one recording kept (mix, mic, system files), or null. */
    files() {
      const names = readdirSync(kept).filter((n) => /^lumra-\d+\.wav$/.test(n));
      if (names.length !== 1) return null;
      const mix = path.join(kept, names[0]);
      return { audio: mix, mic: mix.replace(/\.wav$/, '.mic.wav'), tab: mix.replace(/\.wav$/, '.sys.wav') };
    },
  };
}

function checkHeader(kind, wav) {
  const h = wav.header;
  check(`${kind}: PCM mono 16-bit at ${RECORDED_RATE} Hz`, h.format === 1 && h.channels === 1 && h.bits === 16
    && h.rate === RECORDED_RATE && h.byteRate === RECORDED_RATE * 2 && h.blockAlign === 2 && h.fmtSize === 16,
  JSON.stringify(h));
  check(`${kind}: sizes in the header match the file`, h.dataBytes === h.fileBytes - HEADER_BYTES
    && h.riffSize === h.fileBytes - 8 && h.dataBytes % 2 === 0, JSON.stringify(h));
}

/** Where the signal in a recording starts and how long it lasts, in seconds. */
function toneSpan(wav) {
  const loud = (x) => Math.abs(x) > ONSET_LEVEL;
  const first = wav.samples.findIndex(loud);
  const last = wav.samples.findLastIndex(loud);
  const seconds = (frames) => Number((frames / wav.header.rate).toFixed(3));
  return { onsetSeconds: seconds(first), toneSeconds: first < 0 ? 0 : seconds(last - first + 1) };
}

// --- the test ---

const farEndFile = path.join(work, 'far-end.wav');
const nearEndFile = path.join(work, 'near-end.wav');
writeToneWav(farEndFile, FAR_END);
writeToneWav(nearEndFile, NEAR_END);

const proxy = await startLatencyProxy(serviceUrl, SLOW_ROUTES, SERVICE_LATENCY_MS);
const session = await launchApp(driver, binary);

try {
  const email = `recorder-${Date.now()}@example.com`;
  const password = 'a fine password';
  const apiToken = await createAccount(email, password);
  log(`account ${email}`);

  // Point the interface at this test's stand-in (through the proxy), then sign in there.
  await useService(session, proxy.origin);
  await signIn(session, email, password);
  const kept = await session.executeAsync(
    `window.__LUMRA_BRIDGE__.invoke('secret_get', { account: 'lumra_token' }).then(arguments[0], () => arguments[0](null));`,
  );
  check('signed in, the session kept in the keyring', typeof kept === 'string' && kept.length > 0, String(kept));

  await waitFor('the microphone label', async () => (await dockState(session))?.text === 'Automatic mic Record');
  await watchPhases(session);
  await saveDockShot(session, 'dock-1-idle');

  const recordClicked = Date.now();
  await session.click(await find(session, DOCK, 'button', 'Record'));
  await waitFor('"Recording…"', async () => (await dockState(session))?.line === 'Recording…');
  const recordingSeen = Date.now();
  const sources = await waitFor('the capture tool to record both sources', () => {
    const list = recordedSources();
    return list.length >= 2 ? list : null;
  });
  check('the capture tool records the default output and the built-in microphone',
    JSON.stringify(sources) === JSON.stringify(['internal_mic', 'speakers.monitor']), JSON.stringify(sources));
  await sleep(STREAM_SETTLE_MS);

  await waitFor('the timer to run', async () => {
    const { text } = await dockState(session);
    return /^Recording… \d\d:\d\d · InternalMic Pause Stop Microphone Computer$/.test(text) && !text.includes('00:00');
  });
  await saveDockShot(session, 'dock-2-recording');
  await saveWindowShot(session, 'window-recording');

  log('playing the far end into "speakers" and speaking into the microphone');
  const playStart = Date.now();
  await Promise.all([play('speakers', farEndFile), play('mic_feed', nearEndFile)]);
  await sleep(AFTER_PLAYBACK_MS);

  const keeper = keepRecordingFiles();
  const stopClicking = Date.now();
  await session.click(await find(session, DOCK, 'button', 'Stop'));
  const stopClicked = Date.now();
  const busyShots = await shootBusyPhases(session, Date.now() + UPLOAD_WAIT_MS);
  keeper.stop();
  log(`busy phases caught on screen: ${busyShots.join(', ') || 'none'}`);
  const { error } = await dockState(session);
  if (error) throw new Error(`the dock came back with the error "${error}"`);

  const address = await waitFor('the vault address', async () => {
    const url = new URL(await session.url());
    return url.searchParams.get('meeting') ? url : null;
  });
  const meetingId = address.searchParams.get('meeting');
  await sleep(300);
  await saveDockShot(session, 'dock-5-idle-after');
  await saveWindowShot(session, 'window-after');

  const seenPhases = await phaseLog(session);
  const phases = seenPhases.map((p) => p.phase);
  log(`phases after Stop (ms): ${seenPhases.filter((p) => p.at >= stopClicking).map((p) => `${p.phase} +${p.at - stopClicking}`).join(', ')}`);
  // Starting and stopping may pass between two looks; every other state must show, in this order.
  const lasting = phases.filter((p) => p !== 'starting' && p !== 'stopping');
  check('the dock went idle → recording → uploading → done',
    JSON.stringify(lasting) === JSON.stringify(['idle', 'recording', 'uploading', 'done']), JSON.stringify(phases));
  const finalDock = await dockState(session);
  check('the dock is idle again without an error', finalDock.text === 'Automatic mic Record', JSON.stringify(finalDock));
  check('the dashboard opened the vault on the new meeting', address.searchParams.get('tab') === 'vault'
    && /^mtg_[0-9a-f]+$/.test(meetingId), address.toString());

  // The meeting at the service: processing requested with the three stored files.
  const meetings = await serviceMeetings(email);
  check('exactly one meeting, the one the vault shows', meetings.length === 1 && meetings[0].id === meetingId,
    JSON.stringify(meetings.map((m) => m.id)));
  const meeting = meetings.find((m) => m.id === meetingId) ?? {};
  check('a desktop meeting whose processing was requested', meeting.source === 'desktop' && meeting.platform === 'desktop'
    && ['processing', 'ready'].includes(meeting.status) && meeting.hasAudio === true, JSON.stringify(meeting));
  for (const [key, kind] of [['audioUrl', 'audio'], ['micUrl', 'mic'], ['tabUrl', 'tab']]) {
    const url = meeting[key];
    check(`processing got ${key} naming the stored ${kind} file`, typeof url === 'string'
      && new URL(url).pathname.endsWith(`/meetings/${meetingId}/${kind}.wav`), String(url));
  }

  // The stored files, read from the service's data folder, against the clock and the files the app recorded.
  const elapsed = {
    recordingToStop: (stopClicking - recordingSeen) / 1000,
    playbackToStop: (stopClicking - playStart) / 1000,
    run: (stopClicked - recordClicked) / 1000,
  };
  figures.wallClockSeconds = elapsed;
  const local = keeper.files();
  check('the capture tool wrote one recording with its two channel files', local && existsSync(local.mic)
    && existsSync(local.tab), JSON.stringify(readdirSync(path.join(work, 'kept'))));
  const left = readdirSync(recordingsDir).filter((n) => n.startsWith('lumra-'));
  check('the uploaded recording is removed from this computer', left.length === 0, JSON.stringify(left));
  const stored = {};
  for (const kind of ['audio', 'mic', 'tab']) {
    const file = storedFile(meetingId, kind);
    check(`the ${kind} file is stored`, file !== null, `none under ${serviceData}/blobs`);
    if (!file) continue;
    copyFileSync(file, path.join(artifacts, `stored-${kind}.wav`));
    const wav = readWav(file);
    check(`${kind}: a WAV file with a 44-byte header`, wav !== null, 'unreadable header');
    if (!wav) continue;
    stored[kind] = wav;
    checkHeader(kind, wav);
    figures[kind] = { bytes: wav.header.fileBytes, rate: wav.header.rate, seconds: Number(wav.seconds.toFixed(3)),
      peak: Number(peak(wav.samples).toFixed(3)),
      level440: Number(toneLevel(wav.samples, wav.header.rate, FAR_END.frequency).toFixed(4)),
      level1000: Number(toneLevel(wav.samples, wav.header.rate, NEAR_END.frequency).toFixed(4)),
      ...toneSpan(wav) };
    check(`${kind}: ${wav.seconds.toFixed(2)} s fits the recording (${elapsed.playbackToStop.toFixed(2)}–${elapsed.run.toFixed(2)} s)`,
      wav.seconds >= elapsed.playbackToStop - SLACK_S && wav.seconds <= elapsed.run + SLACK_S, JSON.stringify(elapsed));
    if (local) {
      check(`${kind}: the stored file is the recorded one, byte for byte`, existsSync(local[kind])
        && readWav(local[kind]).bytes.equals(wav.bytes), local[kind]);
    }
  }

  const { audio, mic, tab } = stored;
  if (audio && mic && tab) {
    const longest = Math.max(mic.samples.length, tab.samples.length);
    check('the mix is as long as the longer channel', audio.samples.length === longest,
      `${audio.samples.length} vs ${longest} frames`);
    check('the channels are about as long as each other', Math.abs(mic.seconds - tab.seconds) <= CHANNEL_SPREAD_S,
      `${mic.seconds} vs ${tab.seconds}`);
    check('meeting duration read from the mix', Math.abs(meeting.durationSeconds - audio.seconds) < 0.01,
      `${meeting.durationSeconds} vs ${audio.seconds}`);
    const f = figures;
    for (const [kind, played] of [['tab', FAR_END], ['mic', NEAR_END]]) {
      check(`${kind}: the ${played.seconds} s played lasts ${f[kind].toneSeconds} s in the recording`,
        Math.abs(f[kind].toneSeconds - played.seconds) <= TONE_SLACK_S, JSON.stringify(f[kind]));
      const sinceOnset = stored[kind].seconds - f[kind].onsetSeconds;
      check(`${kind}: from the tone's start to the end of the file as long as from playback to Stop`,
        Math.abs(sinceOnset - elapsed.playbackToStop) <= TIMELINE_SLACK_S,
        `${sinceOnset.toFixed(3)} s vs ${elapsed.playbackToStop} s`);
    }
    check('the system channel ("tab") holds the far end', f.tab.level440 >= MIN_TONE_LEVEL
      && f.tab.level440 >= MIN_TONE_RATIO * f.tab.level1000, JSON.stringify(f.tab));
    check('the microphone channel holds the user', f.mic.level1000 >= MIN_TONE_LEVEL
      && f.mic.level1000 >= MIN_TONE_RATIO * f.mic.level440, JSON.stringify(f.mic));
    check('the mix holds both', f.audio.level440 >= MIN_TONE_LEVEL / 2 && f.audio.level1000 >= MIN_TONE_LEVEL / 2,
      JSON.stringify(f.audio));
  }

  const audioReply = await fetch(`${serviceUrl}/api/meetings/${meetingId}/audio`, { headers: { Authorization: `Bearer ${apiToken}` } });
  const served = Buffer.from(await audioReply.arrayBuffer());
  check("the meeting's audio is the stored mix", audioReply.ok && audio !== undefined && served.equals(audio.bytes),
    `${audioReply.status}, ${served.length} bytes`);

  // The meeting in the window: once processed, its transcript names the user ("You", the microphone) and the far
  // end ("Others", the system audio); each line is a stretch of speech the stand-in found but does not transcribe.
  const shown = await waitFor('the processed meeting in the window', () => session.execute(SHOW_TRANSCRIPT), PROCESSED_WAIT_MS);
  log(`transcript in the window: ${JSON.stringify(shown.lines)}`);
  check('the window shows the recorded meeting', shown.meetingId === meetingId, JSON.stringify(shown));
  for (const speaker of ['You', 'Others']) {
    check(`the transcript shows "${speaker}" speaking`, shown.lines.some((line) => line.includes(`${speaker}: `)),
      JSON.stringify(shown.lines));
  }
  check('every line is speech the stand-in did not transcribe',
    shown.lines.every((line) => /^\d\d:\d\d(You: |Others: )?\(speech — not transcribed\)$/.test(line)), JSON.stringify(shown.lines));
  await saveWindowShot(session, 'window-meeting');
} catch (error) {
  failures.push('the recording flow');
  console.log(`not ok - the recording flow: ${error && error.stack ? error.stack : error}`);
  try {
    await saveWindowShot(session, 'failure');
    console.log(`# dock: ${JSON.stringify(await dockState(session))}`);
    console.log(`# phases: ${JSON.stringify(await phaseLog(session))}`);
  } catch {
    // the window may be gone
  }
} finally {
  await session.close().catch(() => undefined);
  await proxy.close();
}

writeFileSync(path.join(artifacts, 'figures.json'), `${JSON.stringify(figures, null, 2)}\n`);
console.log(`# figures: ${JSON.stringify(figures)}`);
console.log(`# artifacts: ${artifacts}`);
if (failures.length) {
  console.log(`# ${failures.length} failed: ${failures.join('; ')}`);
  process.exit(1);
}
console.log('# all passed');
