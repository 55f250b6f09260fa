// The real window keeps every meeting: a recording outlives a reload of the page and a sign-out, and one whose
// upload failed or whose capture tool was killed stays on this computer across a restart of the app and uploads
// from the dock later. The real lumra-desktop (test build), the real capture tool against a private sound server,
// the stand-in behind a proxy that can fail its uploads. Started by run_recording_test.sh.
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import {
  DOCK, appPid, atRest, dockState, isCaptureTool, launchApp, makeReport, phaseLog, processTree, reloadPage, saveScreenshot,
  serviceClient, signIn, testEnv, useService, waitFor, waitForControl, watchPhases,
} from './harness.mjs';
import { startLatencyProxy } from './latency_proxy.mjs';

const { binary, driver, driverPid, serviceUrl, recordingsDir, artifacts } = testEnv();

const UPLOAD_WAIT_MS = 90000;
// A recovered journal is listed a moment after start-up, and the dock looks at the list again every 15 s.
const PENDING_WAIT_MS = 60000;
// About a second of both sources in the journal (float samples at 48 kHz): the capture tool is recording.
const JOURNAL_WITH_AUDIO_BYTES = 400000;
const ELAPSED_BEFORE_RELOAD_S = 3;
const DIALOG = 'dialog[open]';
const UPLOAD_TOKEN = [['POST', /^\/api\/meetings\/[^/]+\/upload-token$/]];

const { check, failures, log } = makeReport();
const { createAccount, meetings } = serviceClient(serviceUrl);
const proxy = await startLatencyProxy(serviceUrl);
const email = `kept-${Date.now()}@example.com`;
const password = 'a fine password';
let session = null;
let lastMeetingOpened = null;

// Every file of every recording in the app's folder (mixes, channel files, journals).
const recordings = () => readdirSync(recordingsDir).filter((name) => /^lumra-\d+\./.test(name)).sort();
const dock = () => dockState(session);

function screenshot(name) {
  return saveScreenshot(session, artifacts, name);
}

async function click(scope, text) {
  await session.click(await waitForControl(session, scope, 'button', text));
}

/** Presses Record and waits until the capture tool has written about a second of both sources to its journal. */
async function record() {
  await click(DOCK, 'Record');
  await waitFor('"Recording…"', async () => (await dock())?.line === 'Recording…');
  return waitFor('the capture tool to record', () => recordings().map((name) => path.join(recordingsDir, name))
    .find((file) => file.endsWith('.journal') && statSync(file, { throwIfNoEntry: false })?.size >= JOURNAL_WITH_AUDIO_BYTES));
}

/** Seconds on the dock's timer while it shows a recording. */
async function elapsedSeconds() {
  const state = await dock(); // none while the page is still loading
  const time = state?.line === 'Recording…' && /(\d{2,}):(\d{2})/.exec(state.text);
  return time ? Number(time[1]) * 60 + Number(time[2]) : null;
}

/** Clicks a button that starts an upload (Stop, Upload), so that `afterUpload` can tell when it has ended. */
async function startUpload(text) {
  await watchPhases(session);
  await click(DOCK, text);
}

/** The dock after the upload that `startUpload` began: idle again, with the error it shows (empty when none). */
function afterUpload() {
  return waitFor('the upload to end', async () => {
    const phases = (await phaseLog(session)).map((p) => p.phase);
    const state = await dock();
    return phases.includes('uploading') && atRest(state?.phase) ? state : null;
  }, UPLOAD_WAIT_MS);
}

/**
 * A successful upload: the stand-in holds `count` meetings, among them `meetingId` (else the newest) with its
 * three files and a processing request, and the recording has left this computer.
 */
async function checkStored(what, count, meetingId) {
  const all = await meetings(email);
  const meeting = meetingId ? all.find((m) => m.id === meetingId) : all[all.length - 1];
  check(`${what}: the service holds ${count} meetings, this one among them`, all.length === count && meeting !== undefined,
    JSON.stringify(all.map((m) => m.id)));
  check(`${what}: its three files stored and processing requested`, meeting !== undefined
    && ['audio', 'mic', 'tab'].every((kind) => meeting.files[kind]?.size > 44)
    && ['processing', 'ready'].includes(meeting.status), JSON.stringify(meeting));
  await waitFor('the uploaded recording to leave this computer', () => recordings().length === 0).catch(() => undefined);
  check(`${what}: the uploaded recording is removed from this computer`, recordings().length === 0,
    JSON.stringify(recordings()));
}

/** An upload from the dock that succeeds: the dock is idle without an error and the vault opens the meeting. */
async function checkUploaded(what, count) {
  const state = await afterUpload();
  check(`${what}: the dock is idle without an error`, state.error === '', JSON.stringify(state));
  const meetingId = await waitFor('the vault to open the meeting', async () => {
    const shown = new URL(await session.url()).searchParams.get('meeting');
    return shown && shown !== lastMeetingOpened ? shown : null;
  });
  lastMeetingOpened = meetingId;
  await checkStored(what, count, meetingId);
}

async function restartApp() {
  await session.close();
  session = await launchApp(driver, binary);
}

async function signOutAsked() {
  await click(null, 'Sign out');
  await waitFor('the sign-out question', () => session.execute(
    `const d = document.querySelector(arguments[0]); return d ? d.innerText.replace(/\\s+/g, ' ').trim() : null;`,
    [DIALOG]));
}

const recoveredBadge = () =>
  session.execute(`return document.querySelector(arguments[0]).innerText.includes('Recovered');`, [DOCK]);

// The title of the dock's list of recordings not uploaded, or null while there is none.
const pendingTitle = () => session.execute(
  `const groups = [...document.querySelectorAll(arguments[0] + ' [role="group"]')];
   const list = groups.find((g) => / not uploaded$/.test(g.getAttribute('aria-label') || ''));
   return list ? list.getAttribute('aria-label') : null;`, [DOCK]);

try {
  await createAccount(email, password);
  log(`account ${email}`);
  session = await launchApp(driver, binary);
  await useService(session, proxy.origin);
  await signIn(session, email, password);

  // --- a reload while recording ---
  {
    await record();
    await waitFor(`${ELAPSED_BEFORE_RELOAD_S} s on the timer`, async () => (await elapsedSeconds()) >= ELAPSED_BEFORE_RELOAD_S);
    await reloadPage(session);
    const elapsed = await waitFor('the recording shown again after the reload', elapsedSeconds);
    check('after a reload the dock shows the running recording with its elapsed time',
      elapsed >= ELAPSED_BEFORE_RELOAD_S, `${elapsed} s`);
    await startUpload('Stop');
    await checkUploaded('reload, then Stop', 1);
  }

  // --- signing out while recording ---
  {
    await record();
    await signOutAsked();
    await screenshot('sign-out-while-recording');
    await click(DIALOG, 'Keep recording');
    await waitForControl(session, null, 'button', 'Sign in');
    const running = await session.executeAsync(
      `window.__LUMRA_BRIDGE__.invoke('capture_status').then(arguments[0], () => arguments[0]('failed'));`);
    check('"Keep recording" signs out and the capture goes on', running !== null && typeof running === 'object'
      && running.path.endsWith('.wav'), JSON.stringify(running));
    await signIn(session, email, password);
    const elapsed = await waitFor('the recording shown again after signing in', elapsedSeconds);
    check('signed in again, the dock shows the recording still running', elapsed > 0, `${elapsed} s`);

    await signOutAsked();
    await click(DIALOG, 'Stop and upload');
    await waitForControl(session, null, 'button', 'Sign in', UPLOAD_WAIT_MS);
    log('signed out after the upload');
    await checkStored('"Stop and upload" when signing out', 2);
  }

  // --- an upload that fails stays on this computer, across a restart, until it uploads ---
  {
    await signIn(session, email, password);
    proxy.fail(UPLOAD_TOKEN, 500, 'The storage is not answering.');
    await record();
    await startUpload('Stop');
    const failed = await afterUpload();
    check('a failed upload is reported in the dock', failed.error !== '', JSON.stringify(failed));
    log(`the dock says: ${failed.error}`);
    check('the recording stays on this computer', recordings().filter((n) => /^lumra-\d+\.wav$/.test(n)).length === 1,
      JSON.stringify(recordings()));
    check('the dock lists it as not uploaded', await waitFor('the pending list', pendingTitle) === '1 recording not uploaded',
      await pendingTitle());
    const meetingsAfterFailure = (await meetings(email)).length;

    await restartApp();
    check('after a restart the dock still lists it',
      await waitFor('the pending list after a restart', pendingTitle, PENDING_WAIT_MS) === '1 recording not uploaded', '');
    await screenshot('pending-after-restart');
    proxy.recover();
    await startUpload('Upload');
    // The attempt that failed made the meeting already: the retry uses it instead of making another.
    await checkUploaded('the retry after the service recovered', meetingsAfterFailure);
  }

  // --- a capture tool killed mid-recording: its journal becomes the recording at once, which the dock uploads ---
  {
    await record();
    const tool = processTree(appPid(driverPid)).find(isCaptureTool);
    if (!tool) throw new Error('the capture tool was not found under the app');
    const meetingsBefore = (await meetings(email)).length;
    await watchPhases(session);
    process.kill(tool, 'SIGKILL');
    await checkUploaded('the recording of the killed capture tool', meetingsBefore + 1);
    const notice = await session.execute(
      `const s = document.querySelector(arguments[0] + ' [role="status"][title]'); return s ? s.title : null;`, [DOCK]);
    check('the dock says the recording stopped unexpectedly and was kept',
      /^The recording stopped unexpectedly: .*What was recorded up to then has been kept\.$/.test(notice ?? ''), String(notice));
    await screenshot('killed-capture-tool');
  }

  // --- the app and its capture tool gone at once (a crash, a power cut) leave a journal for the next start ---
  {
    const journal = await record();
    const app = appPid(driverPid);
    const tool = processTree(app).find(isCaptureTool);
    if (!tool) throw new Error('the capture tool was not found under the app');
    // Held still first, so that the app cannot notice the tool's end and rebuild the journal itself.
    process.kill(app, 'SIGSTOP');
    process.kill(tool, 'SIGKILL');
    // Its parent being held, it stays a zombie until the app is gone too.
    await waitFor('the capture tool to end', () => {
      const stat = readFileSync(`/proc/${tool}/stat`, { encoding: 'utf8', flag: 'r' });
      return stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z');
    });
    process.kill(app, 'SIGKILL');
    await waitFor('the app to be gone', () => !existsSync(`/proc/${app}`));
    check('the killed capture leaves its journal', existsSync(journal), JSON.stringify(recordings()));
    const meetingsBefore = (await meetings(email)).length;

    await session.close().catch(() => undefined);
    session = await launchApp(driver, binary);
    const title = await waitFor('the recovered recording in the dock', pendingTitle, PENDING_WAIT_MS);
    const recovered = await recoveredBadge();
    check('after a restart the journal is listed as a recovered recording', title === '1 recording not uploaded'
      && recovered, `${title}; recovered badge: ${recovered}`);
    await screenshot('recovered-after-restart');
    await startUpload('Upload');
    await checkUploaded('the recovered recording', meetingsBefore + 1);
  }
} catch (error) {
  failures.push('the kept recordings flow');
  console.log(`not ok - the kept recordings flow: ${error && error.stack ? error.stack : error}`);
  try {
    await screenshot('failure');
    console.log(`# dock: ${JSON.stringify(await dock())}`);
  } catch {
    // the window may be gone
  }
} finally {
  if (session) await session.close().catch(() => undefined);
  await proxy.close();
}

console.log(`# artifacts: ${artifacts}`);
if (failures.length) {
  console.log(`# ${failures.length} failed: ${failures.join('; ')}`);
  process.exit(1);
}
console.log('# all passed');
