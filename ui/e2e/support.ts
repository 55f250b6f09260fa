import { expect, type Page } from '@playwright/test';

export const SERVICE_URL = process.env.LUMRA_SERVICE_URL ?? 'http://127.0.0.1:18787';
export const DEMO_EMAIL = 'demo@lumra.local';
export const DEMO_PASSWORD = process.env.LUMRA_DEMO_PASSWORD ?? '';
export const ARTIFACTS = process.env.LUMRA_ARTIFACTS ?? 'test-results/screens';

export function uniqueEmail(tag: string): string {
  return `${tag}-${Date.now()}-${Math.floor(Math.random() * 1e6)}@example.com`;
}

/** Points the interface at the test's stand-in service through the `lumra_backend` override. */
export async function useStandIn(page: Page): Promise<void> {
  await page.addInitScript((url) => {
    window.localStorage.setItem('lumra_backend', url);
  }, SERVICE_URL);
}

/**
 * Stands in for the desktop shell's bridge global: secrets live in local storage under a test key,
 * `open_external` is recorded, and launch deep links come from `__testLaunchLinks`. Like the real
 * backend, the running capture (with its pauses), the recordings not uploaded and the app's settings outlive
 * the page: they live in local storage (`test-capture`, `test-pending`, `test-app-settings`; discarded paths are
 * added to `test-discarded`). `__testEmit(event, payload)` raises a shell event (levels, warnings);
 * `__testMicName` is the microphone the capture says records; `__testNoKeyring` keeps secrets as the backend
 * does without a Secret Service.
 */
export async function useFakeShell(page: Page, launchLinks: string[] = []): Promise<void> {
  await page.addInitScript((links) => {
    const secretKey = (account: string) => `test-keychain:${account}`;
    const stored = <T,>(key: string, fallback: T): T => {
      try {
        return (JSON.parse(window.localStorage.getItem(key) ?? 'null') as T | null) ?? fallback;
      } catch {
        return fallback;
      }
    };
    const store = (key: string, value: unknown) => window.localStorage.setItem(key, JSON.stringify(value));
    type Pending = { path: string; startedAt: number; bytes: number; recovered: boolean };
    const testFiles = () => (w.__testFiles ?? {}) as Record<string, string>;
    const bytesOf = (base64: string) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)) as Uint8Array<ArrayBuffer>;
    // The mix, then those of its channel files the test provided, as the backend lists them.
    const filesOf = (mix: string) => {
      const base = mix.slice(0, -'.wav'.length);
      return [mix, `${base}.mic.wav`, `${base}.sys.wav`]
        .filter((path) => testFiles()[path] !== undefined)
        .map((path) => ({ path, bytes: bytesOf(testFiles()[path]!).length }));
    };
    // What the shell does for `plugin:recordings|upload`: the storage's multipart protocol, in parts.
    const storeInParts = async (upload: Record<string, string>, bytes: Uint8Array<ArrayBuffer>, emit: (sent: number) => void) => {
      const address = `${upload.apiUrl}/mpu?pathname=${encodeURIComponent(upload.pathname!)}`;
      const send = async (headers: Record<string, string>, body?: BodyInit) => {
        const response = await fetch(address, {
          method: 'POST',
          headers: { authorization: `Bearer ${upload.clientToken}`, 'x-content-type': 'audio/wav', ...headers },
          body,
        });
        const reply = (await response.json()) as Record<string, unknown> & { error?: { message?: string } };
        if (!response.ok) throw `upload ${upload.path}: ${reply.error?.message ?? response.status}`;
        return reply;
      };
      const { key, uploadId } = (await send({ 'x-mpu-action': 'create' })) as { key: string; uploadId: string };
      const ids = { 'x-mpu-key': encodeURIComponent(key), 'x-mpu-upload-id': uploadId };
      const { etag } = await send({ ...ids, 'x-mpu-action': 'upload', 'x-mpu-part-number': '1' }, bytes);
      emit(bytes.length);
      return send({ ...ids, 'x-mpu-action': 'complete', 'content-type': 'application/json' }, JSON.stringify([{ etag, partNumber: 1 }]));
    };
    const listeners: Record<string, Array<(payload: unknown) => void>> = {};
    const w = window as unknown as Record<string, unknown>;
    w.__testOpened = [];
    w.__testCaptures = [];
    w.__testEmit = (event: string, payload: unknown) => emit(event, payload);
    const emit = (event: string, payload: unknown) => (listeners[event] ?? []).forEach((h) => h(payload));
    type Capture = { path: string; startedAt: number; sources: unknown; pausedSince?: number | null; pausedMs?: number };
    // Without a keyring (`__testNoKeyring`) the backend keeps secrets for this run of the app only (here: the
    // tab's session storage, which a reload keeps) and says so when one is stored.
    const secrets = () => (w.__testNoKeyring ? window.sessionStorage : window.localStorage);
    const appSettings = () =>
      stored<Record<string, unknown>>('test-app-settings', {
        callPrompt: 'ask',
        neverAskApps: [],
        startAtLogin: false,
        theme: 'system',
        serviceUrl: null,
        recordSources: { system: true, microphone: true, micDevice: null, enhancedEchoCancel: false },
      });
    const pausedSoFar = (c: Capture) => (c.pausedMs ?? 0) + (c.pausedSince ? Date.now() - c.pausedSince : 0);
    const setPaused = (paused: boolean) => {
      const running = stored<Capture | null>('test-capture', null);
      if (!running) return Promise.reject('Not recording');
      if (paused !== !!running.pausedSince) {
        const next = paused ? { ...running, pausedSince: Date.now() } : { ...running, pausedSince: null, pausedMs: pausedSoFar(running) };
        store('test-capture', next);
        emit('capture://state', { state: paused ? 'paused' : 'recording', path: running.path, pausedMs: pausedSoFar(next) });
      }
      return Promise.resolve(null);
    };
    const bridge = {
      invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
        switch (cmd) {
          case 'secret_get':
            return Promise.resolve(secrets().getItem(secretKey(String(args.account))));
          case 'secret_set':
            secrets().setItem(secretKey(String(args.account)), String(args.value));
            return Promise.resolve(
              w.__testNoKeyring
                ? { keptForSession: true, message: 'No keyring is running, so Lumra cannot remember your sign-in; you will be asked again next time.' }
                : null,
            );
          case 'secret_delete':
            secrets().removeItem(secretKey(String(args.account)));
            return Promise.resolve(null);
          case 'get_app_settings':
            return Promise.resolve(appSettings());
          case 'set_app_settings': {
            const next = { ...appSettings(), ...(args.settings as Record<string, unknown>) };
            store('test-app-settings', next);
            emit('app_settings://changed', next);
            return Promise.resolve(next);
          }
          case 'pause_capture':
            return setPaused(true);
          case 'resume_capture':
            return setPaused(false);
          case 'open_external':
            (w.__testOpened as string[]).push(String(args.url));
            return Promise.resolve(null);
          case 'plugin:deep-link|get_current':
            return Promise.resolve(links.length ? links : null);
          case 'plugin:updater|check':
            return Promise.resolve(null);
          case 'list_input_devices':
            return Promise.resolve(
              '{"devices":[{"id":"alsa_input.pci.analog","name":"Built-in Audio Analog Stereo"},{"id":"bluez_source.headset","name":"Headset"}],"default":"alsa_input.pci.analog"}',
            );
          case 'list_output_devices':
            return Promise.resolve(
              '{"devices":[{"id":"alsa_output.pci.analog","name":"Built-in Audio Analog Stereo"},{"id":"hdmi","name":"HDMI Display"}],"default":"alsa_output.pci.analog"}',
            );
          case 'set_output_device':
            return Promise.resolve(null);
          case 'screen_recording_allowed':
            return Promise.resolve(true);
          case 'start_capture':
            (w.__testCaptures as unknown[]).push(args.sources);
            store('test-capture', { path: '/tmp/lumra-e2e.wav', startedAt: Date.now(), sources: args.sources });
            return Promise.resolve('/tmp/lumra-e2e.wav');
          case 'capture_status': {
            const running = stored<Capture | null>('test-capture', null);
            if (!running) return Promise.resolve(null);
            const { pausedSince, ...rest } = running;
            return Promise.resolve({ ...rest, paused: !!pausedSince, pausedMs: pausedSoFar(running), micName: w.__testMicName ?? null, startedBy: 'user' });
          }
          case 'stop_capture': {
            const running = stored<{ path: string; startedAt: number } | null>('test-capture', null);
            const path = running?.path ?? '/tmp/lumra-e2e.wav';
            window.localStorage.removeItem('test-capture');
            // A recording the tool wrote stays in the folder until it is uploaded or discarded.
            const pending = stored<Pending[]>('test-pending', []);
            if (testFiles()[path] !== undefined && !pending.some((p) => p.path === path)) {
              const bytes = filesOf(path).reduce((sum, f) => sum + f.bytes, 0);
              store('test-pending', [{ path, startedAt: running?.startedAt ?? Date.now(), bytes, recovered: false }, ...pending]);
            }
            // The capture tool takes a moment to write its files.
            return new Promise((resolve) => setTimeout(() => resolve(path), Number(w.__testDelayMs ?? 0)));
          }
          case 'list_pending_recordings':
            return Promise.resolve(stored<Pending[]>('test-pending', []).map((p) => ({ ...p, files: filesOf(p.path) })));
          case 'discard_recording':
            store(
              'test-pending',
              stored<Pending[]>('test-pending', []).filter((p) => p.path !== args.path),
            );
            store('test-discarded', [...stored<string[]>('test-discarded', []), String(args.path)]);
            return Promise.resolve(null);
          case 'plugin:recordings|upload': {
            const upload = args as Record<string, string>;
            const text = testFiles()[upload.path!];
            const delay = Number(w.__testDelayMs ?? 0);
            if (text === undefined) return Promise.reject(`upload ${upload.path}: No such file or directory (os error 2)`);
            const bytes = bytesOf(text);
            const emit = (sent: number) =>
              (listeners['upload://progress'] ?? []).forEach((h) => h({ path: upload.path, sent, total: bytes.length }));
            return new Promise((resolve) => setTimeout(resolve, delay)).then(() => storeInParts(upload, bytes, emit));
          }
          default:
            return cmd.startsWith('plugin:window|') ? Promise.resolve(null) : Promise.reject(`unknown command: ${cmd}`);
        }
      },
      listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
        (listeners[event] ??= []).push(handler);
        return Promise.resolve(() => undefined);
      },
    };
    Object.defineProperty(window, '__LUMRA_BRIDGE__', { value: Object.freeze(bridge), writable: false });
  }, launchLinks);
}

export async function mailedCode(email: string, purpose: 'verify' | 'reset'): Promise<string> {
  const response = await fetch(`${SERVICE_URL}/__test/mail?email=${encodeURIComponent(email)}&purpose=${purpose}`);
  expect(response.ok).toBe(true);
  return ((await response.json()) as { code: string }).code;
}

/** Creates a verified account through the service's own sign-up (no screens) and returns its session token. */
export async function signUpByApi(email: string, password = 'a fine password'): Promise<string> {
  const post = (path: string, body: unknown) =>
    fetch(`${SERVICE_URL}${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  expect((await post('/api/auth/signup', { email, password })).ok).toBe(true);
  const verified = await post('/api/auth/verify', { email, code: await mailedCode(email, 'verify') });
  expect(verified.ok).toBe(true);
  return ((await verified.json()) as { token: string }).token;
}

/** Opens the page signed in with the token (a browser keeps it in local storage). */
export async function useToken(page: Page, token: string): Promise<void> {
  await page.addInitScript((value) => {
    window.localStorage.setItem('lumra_token', value);
  }, token);
}

export async function typeCode(page: Page, code: string): Promise<void> {
  await page.getByRole('textbox', { name: 'Digit 1' }).click();
  await page.keyboard.type(code);
}

export async function signUp(page: Page, email: string, password: string): Promise<void> {
  await page.goto('/');
  await page.getByRole('button', { name: 'Create account' }).click();
  await page.getByLabel('Email').fill(email);
  await page.getByLabel('New password').fill(password);
  await page.getByLabel('Confirm password').fill(password);
  await page.getByRole('button', { name: 'Create account' }).click();
  await expect(page.getByRole('heading', { name: 'Verify your email' })).toBeVisible();
  await typeCode(page, await mailedCode(email, 'verify'));
  await page.getByRole('button', { name: 'Verify & open vault' }).click();
  await expect(page.getByRole('heading', { name: 'Overview', level: 1 })).toBeVisible();
}

/** A mono 16-bit 48 kHz WAV of a tone, as Base64 (how the fake shell keeps a recording's files). */
export function wavBase64(seconds: number, frequency = 440): string {
  const rate = 48_000;
  const samples = Math.round(seconds * rate);
  const buffer = Buffer.alloc(44 + samples * 2);
  buffer.write('RIFF', 0, 'ascii');
  buffer.writeUInt32LE(36 + samples * 2, 4);
  buffer.write('WAVEfmt ', 8, 'ascii');
  buffer.writeUInt32LE(16, 16);
  buffer.writeUInt16LE(1, 20);
  buffer.writeUInt16LE(1, 22);
  buffer.writeUInt32LE(rate, 24);
  buffer.writeUInt32LE(rate * 2, 28);
  buffer.writeUInt16LE(2, 32);
  buffer.writeUInt16LE(16, 34);
  buffer.write('data', 36, 'ascii');
  buffer.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i += 1) buffer.writeInt16LE(Math.round(6000 * Math.sin((2 * Math.PI * frequency * i) / rate)), 44 + i * 2);
  return buffer.toString('base64');
}
