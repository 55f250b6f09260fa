// Taken when the test file loads, before a test fakes the timers.
const realSetTimeout = globalThis.setTimeout;

/**
 * Waits until `check` stops throwing, looking again every 10 ms of real time (`tries` times at most). Unlike waitFor,
 * which looks again on page changes and on a setInterval, it works while a test fakes setInterval and
 * sees what changes nothing on the page (a timer an effect arms).
 */
export async function eventually(check: () => void, tries = 500): Promise<void> {
  for (let i = 1; ; i += 1) {
    try {
      check();
      return;
    } catch (err) {
      if (i >= tries) throw err;
    }
    await new Promise((resolve) => realSetTimeout(resolve, 10));
  }
}
