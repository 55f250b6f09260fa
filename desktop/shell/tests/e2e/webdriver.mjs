// A small W3C WebDriver client over Node's built-in fetch: just what the window tests use.

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';
const REQUEST_TIMEOUT_MS = 60000;

export class WebDriverError extends Error {}

async function call(base, method, path, body) {
  const response = await fetch(`${base}${path}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
  });
  const text = await response.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    throw new WebDriverError(`${method} ${path}: HTTP ${response.status}: ${text.slice(0, 200)}`);
  }
  // Errors come with a non-2xx status; a 2xx value may itself hold an "error" key (a script's result).
  if (!response.ok) {
    const v = json.value || {};
    throw new WebDriverError(`${method} ${path}: ${v.error || response.status}: ${v.message || text.slice(0, 200)}`);
  }
  return json.value;
}

export async function waitForDriver(base, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      const status = await call(base, 'GET', '/status');
      if (status && status.ready !== false) return;
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
    if (Date.now() > deadline) throw new WebDriverError('WebDriver did not become ready');
    await new Promise((r) => setTimeout(r, 100));
  }
}

export class Session {
  static async create(base, capabilities) {
    const value = await call(base, 'POST', '/session', { capabilities: { alwaysMatch: capabilities } });
    return new Session(base, value.sessionId);
  }

  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  cmd(method, path, body) {
    return call(this.base, method, `/session/${this.id}${path}`, body);
  }

  url() {
    return this.cmd('GET', '/url');
  }

  execute(script, args = []) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }

  executeAsync(script, args = []) {
    return this.cmd('POST', '/execute/async', { script, args });
  }

  async findCss(selector) {
    const value = await this.cmd('POST', '/element', { using: 'css selector', value: selector });
    if (!value || !value[ELEMENT_KEY]) throw new WebDriverError(`no element for ${selector}: ${JSON.stringify(value)}`);
    return value[ELEMENT_KEY];
  }

  click(elementId) {
    return this.cmd('POST', `/element/${elementId}/click`, {});
  }

  screenshot() {
    return this.cmd('GET', '/screenshot');
  }

  setTimeouts(timeouts) {
    return this.cmd('POST', '/timeouts', timeouts);
  }

  close() {
    return call(this.base, 'DELETE', `/session/${this.id}`);
  }
}
