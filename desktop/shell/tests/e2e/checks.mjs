// The window tests' small harness: named checks that report "ok - …" / "not ok - …" and go on after a failure,
// polling, and the bridge as the page's scripts call it.
export const POLL_MS = 100;
export const WAIT_MS = 10000;

const results = [];

export async function check(name, body) {
  try {
    await body();
    results.push({ name, ok: true });
    console.log(`ok - ${name}`);
  } catch (error) {
    results.push({ name, ok: false });
    console.log(`not ok - ${name}: ${error && error.stack ? error.stack : error}`);
  }
}

export function assert(condition, message) {
  if (!condition) throw new Error(message);
}

export async function waitFor(what, probe, ms = WAIT_MS) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, POLL_MS));
  }
}

// Runs bridge.invoke in the page; answers {ok, value} or {ok: false, error, type} (type of the rejection value).
export function invoke(session, cmd, args) {
  return session.executeAsync(
    `const [cmd, args, done] = arguments;
     window.__LUMRA_BRIDGE__.invoke(cmd, args === null ? undefined : args).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error, type: typeof error }));`,
    [cmd, args ?? null],
  );
}

// Prints the tally and ends the process: status 0 only when every check passed.
export function finish() {
  const failed = results.filter((r) => !r.ok).length;
  console.log(`${results.length - failed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}
