// The one-hour recording benchmark's driver (long_recording_bench.sh sets it up; run_recording_test.sh provides
// the servers): sign in, Record, Stop, and measure the app from the Stop click until the stand-in has the three
// files and the processing request. Prints figures; fails only when the recording did not get there.
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import path from 'node:path';
import {
  DOCK, appPid, atRest, dockState, env, find, isCaptureTool, launchApp, phaseLog, processName, processTree, serviceClient,
  signIn, sleep, testEnv, useService, waitFor, watchPhases,
} from './harness.mjs';

const { binary, driver, driverPid, serviceUrl, recordingsDir, artifacts } = testEnv();
const probeLog = env('LUMRA_MAIN_LOOP_PROBE_LOG');
const minutes = Number(env('LUMRA_BENCH_MINUTES'));
const measuredApp = env('LUMRA_BENCH_APP');

const GOAL_STALL_MS = 250;
const GOAL_PSS_MIB = 1.5 * 1024;
const GOAL_SECONDS = 30;
const SAMPLE_MS = 200; // memory and stand-in polls
const GIVE_UP_MS = 20 * 60 * 1000; // an old build may take minutes; this only bounds a broken run
// No new step (the meeting, a stored file) for this long: the app is stuck (it has happened: a deadlock inside
// WebKit while a recording streamed). Twice the longest step seen on this machine (an old build reading the mix
// through Base64).
const STUCK_MS = 5 * 60 * 1000;
const IDLE_WINDOW_MS = 10000; // the same figures over a stretch of the recording before Stop: the machine's noise
const expectedFileBytes = Math.round(minutes * 60 * 48000) * 2 + 44;

const { createAccount, meetings } = serviceClient(serviceUrl);

function pssKib(pid) {
  try {
    return Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
  } catch {
    return 0; // it ended between the listing and the read
  }
}

/** User plus system CPU seconds of the app's processes (the capture tool's apart) so far. */
function cpuSeconds(root) {
  const tick = 100; // USER_HZ
  let total = 0;
  for (const pid of processTree(root)) {
    if (isCaptureTool(pid)) continue;
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      total += (Number(fields[11]) + Number(fields[12])) / tick; // utime, stime
    } catch {
      // ended meanwhile
    }
  }
  return total;
}

function waitChannel(pid) {
  try {
    return readFileSync(`/proc/${pid}/wchan`, 'utf8') || 'nothing (running)';
  } catch {
    return 'nothing (gone)';
  }
}

const loadAverage = () => Number(readFileSync('/proc/loadavg', 'utf8').split(' ')[0]);

/** Samples the PSS of the app's processes: their sum (the capture tool's subtree apart), and each one's peak. */
function memorySampler(root) {
  const peaks = { appTotalKib: 0, captureKib: 0, byProcess: {} };
  const sample = () => {
    const tree = processTree(root);
    const capture = new Set(tree.filter(isCaptureTool).flatMap((pid) => processTree(pid)));
    let total = 0;
    let captureTotal = 0;
    for (const pid of tree) {
      const kib = pssKib(pid);
      if (capture.has(pid)) captureTotal += kib;
      else {
        total += kib;
        const name = `${processName(pid)}[${pid}]`;
        if (kib > 0) peaks.byProcess[name] = Math.max(peaks.byProcess[name] ?? 0, kib);
      }
    }
    peaks.appTotalKib = Math.max(peaks.appTotalKib, total);
    peaks.captureKib = Math.max(peaks.captureKib, captureTotal);
    return total;
  };
  const timer = setInterval(sample, SAMPLE_MS);
  return { sample, peaks, stop: () => clearInterval(timer) };
}

/**
 * The main loop's pauses that ended between two wall-clock times: `gap` ms in all, `own` of them not spent
 * waiting for a CPU (what the app's own work or waiting costs on an otherwise idle machine). Longest first.
 */
function stalls(from, to) {
  let text = '';
  try {
    text = readFileSync(probeLog, 'utf8');
  } catch {
    // no pause of 50 ms or more at all
  }
  return text.split('\n').filter(Boolean).map((line) => line.split(' ').map(Number))
    .filter(([end]) => end >= from && end <= to)
    .map(([, gap, , waited]) => ({ gap, own: Math.max(0, gap - waited) }))
    .sort((a, b) => b.gap - a.gap);
}

const longestOf = (pauses, key) => Math.max(0, ...pauses.map((p) => p[key]));

const mib = (kib) => Math.round(kib / 1024);
const seconds = (ms) => Number((ms / 1000).toFixed(2));

const session = await launchApp(driver, binary);
let ok = false;
try {
  const email = `bench-${Date.now()}@example.com`;
  const password = 'a fine password';
  await createAccount(email, password);
  await useService(session, serviceUrl);
  await signIn(session, email, password);
  await watchPhases(session);

  await session.click(await find(session, DOCK, 'button', 'Record'));
  await waitFor('"Recording…"', async () => (await dockState(session))?.line === 'Recording…');
  await waitFor('the prepared journal in the recordings folder',
    () => readdirSync(recordingsDir).some((name) => name.endsWith('.journal')));
  const app = appPid(driverPid);
  if (!app) throw new Error('the app process was not found under the driver');
  const memory = memorySampler(app);
  const idleFrom = Date.now();
  await sleep(IDLE_WINDOW_MS);
  const idlePauses = stalls(idleFrom, Date.now());
  const beforeStopKib = memory.sample();

  const load = [loadAverage()];
  const cpuAtStop = cpuSeconds(app);
  const stopButton = await find(session, DOCK, 'button', 'Stop');
  if (!stopButton) throw new Error(`no Stop button: ${JSON.stringify(await dockState(session))}`);
  console.log('# Stop');
  const stopAt = Date.now();
  // Not waited for: a window that stalls after the click holds the driver's answer (until its own time-out).
  let clickFailure = null;
  const stopClick = session.click(stopButton).catch((error) => {
    clickFailure = error;
  });

  // Only the stand-in and /proc are asked from here on, for the same reason.
  const seen = {};
  const giveUp = Date.now() + GIVE_UP_MS;
  for (;;) {
    // The stand-in may drop a poll while it assembles a stored file; the next one asks again.
    const [meeting] = (await meetings(email).catch(() => null)) ?? [];
    const now = Date.now();
    if (meeting) {
      seen.meetingCreated ??= now;
      for (const kind of ['audio', 'mic', 'tab']) if (meeting.files[kind]) seen[`${kind}Stored`] ??= now;
      if (['processing', 'ready'].includes(meeting.status) && meeting.audioUrl) {
        seen.processingRequested = now;
        seen.cpuAtRequest = cpuSeconds(app);
        seen.files = meeting.files;
        break;
      }
      if (meeting.status === 'failed') throw new Error(`the meeting failed: ${JSON.stringify(meeting)}`);
    }
    if (clickFailure && !/time ?out/i.test(String(clickFailure))) throw clickFailure;
    if (now > giveUp) throw new Error(`no processing request after ${GIVE_UP_MS / 60000} min: ${JSON.stringify(meeting)}`);
    const lastStep = Math.max(stopAt, ...Object.values(seen).filter((v) => typeof v === 'number'));
    if (now - lastStep > STUCK_MS) {
      throw new Error(`stuck: nothing new for ${STUCK_MS / 60000} min after ${JSON.stringify(seen)} (app pid ${app}, `
        + `main thread waiting in ${waitChannel(app)})`);
    }
    await sleep(SAMPLE_MS);
  }
  const idle = await waitFor('the dock to be idle again', async () => {
    const state = await dockState(session).catch(() => null);
    return state && atRest(state.phase) ? state : null;
  }, GIVE_UP_MS);
  const idleAt = Date.now();
  await stopClick;
  memory.stop();
  load.push(loadAverage());
  if (idle.error) throw new Error(`the dock came back with the error "${idle.error}"`);

  const cpuUntilRequested = Number((seen.cpuAtRequest - cpuAtStop).toFixed(2));
  const pauses = stalls(stopAt, seen.processingRequested);
  const longest = longestOf(pauses, 'gap');
  const longestOwn = longestOf(pauses, 'own');
  const phases = (await phaseLog(session)).filter((p) => p.at >= stopAt);
  const appStatus = readFileSync(`/proc/${app}/status`, 'utf8');
  const figures = {
    app: measuredApp,
    minutes,
    fileBytes: Object.fromEntries(Object.entries(seen.files).map(([kind, file]) => [kind, file?.size ?? null])),
    totalSeconds: seconds(seen.processingRequested - stopAt),
    // What a busy machine does not inflate, and how busy it was (1-minute load average at Stop and at the end).
    appCpuSeconds: cpuUntilRequested,
    loadAverage: load,
    // Each step's end after Stop, as the stand-in saw it (to within the poll of 0.2 s) and the dock showed it.
    fromStopSeconds: {
      meetingCreated: seconds(seen.meetingCreated - stopAt),
      audioStored: seconds(seen.audioStored - stopAt),
      micStored: seconds(seen.micStored - stopAt),
      tabStored: seconds(seen.tabStored - stopAt),
      processingRequested: seconds(seen.processingRequested - stopAt),
      dockIdleSeen: seconds(idleAt - stopAt),
      dockPhases: phases.map((p) => `${p.phase} +${seconds(p.at - stopAt)}`),
    },
    mainLoop: { longestStallMs: longest, longestOwnStallMs: longestOwn,
      stallsOver250Ms: pauses.filter((p) => p.gap > GOAL_STALL_MS).length,
      ownStallsOver250Ms: pauses.filter((p) => p.own > GOAL_STALL_MS).length, stallsOf50MsOrMore: pauses.length,
      longestFive: pauses.slice(0, 5),
      beforeStop: { seconds: IDLE_WINDOW_MS / 1000, longestStallMs: longestOf(idlePauses, 'gap'),
        longestOwnStallMs: longestOf(idlePauses, 'own'), stallsOf50MsOrMore: idlePauses.length } },
    pssMiB: { beforeStop: mib(beforeStopKib), peakAppAndWebProcesses: mib(memory.peaks.appTotalKib),
      peakCaptureTool: mib(memory.peaks.captureKib),
      peakByProcess: Object.fromEntries(Object.entries(memory.peaks.byProcess).map(([k, v]) => [k, mib(v)])) },
    appPeakRssMiB: mib(Number(/^VmHWM:\s+(\d+)/m.exec(appStatus)?.[1] ?? 0)),
  };
  writeFileSync(path.join(artifacts, 'figures.json'), `${JSON.stringify(figures, null, 2)}\n`);
  console.log(JSON.stringify(figures, null, 2));
  const verdict = (met) => (met ? 'met' : 'NOT met');
  console.log(`${minutes}-minute two-source recording, Stop to processing requested (files ${Object.values(figures.fileBytes).join(' / ')} bytes):`);
  const stall = (ms) => (ms < 50 ? '< 50' : String(ms));
  const idleLoop = figures.mainLoop.beforeStop;
  console.log(`  main loop: longest stall ${stall(longest)} ms, ${stall(longestOwn)} ms of it not waiting for a CPU `
    + `(goal <= ${GOAL_STALL_MS} ms: ${verdict(longest <= GOAL_STALL_MS)}, without the machine's load ${verdict(longestOwn <= GOAL_STALL_MS)}); `
    + `before Stop, over ${idleLoop.seconds} s of recording: ${stall(idleLoop.longestStallMs)} ms, ${stall(idleLoop.longestOwnStallMs)} ms`);
  console.log(`  memory: peak PSS of the app and its web processes ${figures.pssMiB.peakAppAndWebProcesses} MiB (goal <= ${GOAL_PSS_MIB} MiB: ${verdict(figures.pssMiB.peakAppAndWebProcesses <= GOAL_PSS_MIB)}); capture tool ${figures.pssMiB.peakCaptureTool} MiB`);
  console.log(`  time: ${figures.totalSeconds} s (goal <= ${GOAL_SECONDS} s: ${verdict(figures.totalSeconds <= GOAL_SECONDS)}); `
    + `app CPU ${figures.appCpuSeconds} s; load average ${load.join(' → ')} on ${availableParallelism()} cores`);
  const sizesRight = Object.values(figures.fileBytes).every((bytes) => bytes === expectedFileBytes);
  if (!sizesRight) console.log(`# the stored files are not ${expectedFileBytes} bytes each`);
  ok = sizesRight;
} catch (error) {
  console.log(`not ok - the one-hour recording: ${error && error.stack ? error.stack : error}`);
} finally {
  await session.close().catch(() => undefined);
}
process.exit(ok ? 0 : 1);
