import fs from 'node:fs';
import path from 'node:path';
import { normaliseEmail } from '../accounts.js';
import type { App } from '../app.js';
import { sniffAudio } from '../audioFormat.js';
import type { BlobStore } from '../blobStore.js';
import { HttpError, Router, readJson, sendJson, text } from '../http.js';
import { meetingTitle, mergeSummary, parseTranscript, type Insights } from '../meetingModel.js';
import { ownMeeting, uploadFolder } from '../meetings.js';
import { meetingDetail, meetingJson } from '../meetingViews.js';
import type { NewMeeting } from '../stores/meetingStore.js';
import type { NewNotification } from '../stores/notificationStore.js';
import { encodeWav16, readWavInfo, toneBursts } from '../wav.js';

const MAX_PLANTED = 1000;
const MINUTE_MS = 60_000;

function isoDate(value: unknown, what: string): string {
  const date = new Date(typeof value === 'string' || typeof value === 'number' ? value : NaN);
  if (Number.isNaN(date.getTime())) throw new HttpError(400, `${what} must be a date.`);
  return date.toISOString();
}

// Routes for tests only, mounted when LUMRA_STANDIN_TEST_HOOKS is set: they read e-mailed codes,
// handed-out links and the outbox, pin the clock and plant fixtures, so browser tests can drive
// flows that involve a mailbox, a recogniser or the passing of time.
export function addTestHookRoutes(router: Router, app: App, blobs: BlobStore): void {
  const userFor = (email: string) => {
    const user = app.accounts.byEmail(normaliseEmail(email));
    if (!user) throw new HttpError(404, 'No such account.');
    return user;
  };

  /** A planted meeting: any field of a real one, content checked as the service's own writes are. */
  const plant = (userId: string, spec: Record<string, unknown>, defaults: { title: string | null; createdAt: string }) => {
    const fields: NewMeeting = {
      title: spec.title === undefined ? defaults.title : meetingTitle(spec.title),
      source: typeof spec.source === 'string' ? spec.source : 'manual',
      platform: typeof spec.platform === 'string' ? spec.platform : spec.source === undefined ? 'manual' : null,
      manual: spec.manual === undefined ? spec.source === undefined : spec.manual === true,
      status: typeof spec.status === 'string' ? spec.status : 'ready',
      createdAt: spec.createdAt === undefined ? defaults.createdAt : isoDate(spec.createdAt, 'createdAt'),
      durationSeconds: typeof spec.durationSeconds === 'number' ? spec.durationSeconds : null,
      language: typeof spec.language === 'string' ? spec.language : 'en',
      summary: spec.summary === undefined || spec.summary === null ? null : mergeSummary(null, spec.summary, null),
      transcript: spec.transcript === undefined || spec.transcript === null ? null : parseTranscript(spec.transcript),
      insights: spec.insights && typeof spec.insights === 'object' ? (spec.insights as Insights) : null,
      failureReason: typeof spec.failureReason === 'string' ? spec.failureReason : null,
    };
    const row = app.meetings.create(userId, fields);
    if (spec.audio && typeof spec.audio === 'object') attachAudio(row.id, userId, spec.audio as Record<string, unknown>);
    if (typeof spec.readyAfterMs === 'number') {
      // A meeting that finishes "processing" later, for tests of polling.
      setTimeout(() => app.meetings.setReady(row.id), spec.readyAfterMs).unref();
    }
    return ownMeeting(app, row.id, userId);
  };

  /** `audio`: `{ seconds, bursts: [[from, to]…] }` for a generated WAV, or `{ base64, contentType }`. */
  const attachAudio = (meetingId: string, userId: string, audio: Record<string, unknown>) => {
    let bytes: Buffer;
    if (typeof audio.base64 === 'string') {
      bytes = Buffer.from(audio.base64, 'base64');
    } else {
      const seconds = Number(audio.seconds);
      if (!(seconds > 0 && seconds <= 3600)) throw new HttpError(400, 'audio.seconds must be between 0 and 3600.');
      const bursts: Array<[number, number]> = Array.isArray(audio.bursts) ? (audio.bursts as Array<[number, number]>) : [[0, seconds]];
      bytes = encodeWav16(toneBursts(seconds, bursts, 8000), 8000);
    }
    const contentType = typeof audio.contentType === 'string' ? audio.contentType : (sniffAudio(bytes)?.contentType ?? 'application/octet-stream');
    const folder = uploadFolder(app, userId);
    fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
    const file = path.join(folder, `${meetingId}.audio`);
    fs.writeFileSync(file, bytes, { mode: 0o600 });
    const info = readWavInfo(file);
    app.meetings.attachUpload(meetingId, file, contentType, info ? info.durationSeconds : null);
  };

  router.add(
    'GET',
    '/__test/mail',
    ({ res, url }) => {
      const purpose = url.searchParams.get('purpose') === 'reset' ? 'reset' : 'verify';
      const code = app.mailer.latestCode(normaliseEmail(url.searchParams.get('email') ?? ''), purpose);
      if (!code) throw new HttpError(404, 'No code was sent to that address.');
      sendJson(res, 200, { code });
    },
    false,
  );

  router.add(
    'POST',
    '/__test/fail-next',
    async ({ req, res }) => {
      const body = await readJson(req);
      const status = Number(body.status);
      if (!text(body, 'path').startsWith('/api/') || !Number.isInteger(status)) throw new HttpError(400, 'Give a path and a status.');
      app.plannedFailures.set(text(body, 'path'), { status, ...(typeof body.error === 'string' ? { error: body.error } : {}) });
      sendJson(res, 200, { ok: true });
    },
    false,
  );

  router.add('GET', '/__test/deep-link', ({ res }) => sendJson(res, 200, { link: app.lastDeepLink }), false);

  router.add(
    'POST',
    '/__test/clock',
    async ({ req, res }) => {
      const body = await readJson(req);
      app.clock.set(body.now === null || body.now === undefined ? null : new Date(isoDate(body.now, 'now')));
      sendJson(res, 200, { now: app.clock.iso() });
    },
    false,
  );

  // Which OAuth apps can be connected, to show their "not set up" answer without restarting.
  router.add(
    'POST',
    '/__test/app-providers',
    async ({ req, res }) => {
      const body = await readJson(req);
      if (!Array.isArray(body.providers) || body.providers.some((p) => typeof p !== 'string')) throw new HttpError(400, 'Give providers as a list.');
      app.appProviders = new Set(body.providers as string[]);
      sendJson(res, 200, { providers: [...app.appProviders] });
    },
    false,
  );

  // A calendar for the account: connected or not, needing a reconnect or not, and its events.
  router.add(
    'POST',
    '/__test/calendar',
    async ({ req, res }) => {
      const body = await readJson(req);
      const user = userFor(text(body, 'email'));
      const events = body.connected === false || !Array.isArray(body.events) ? [] : (body.events as Array<Record<string, unknown>>);
      app.integrations.plantCalendar(
        user.id,
        {
          connected: body.connected !== false,
          needsReconnect: body.needsReconnect === true,
          events: events.map((event) => ({
            title: text(event, 'title') || 'Untitled event',
            start: isoDate(event.start, 'start'),
            hangoutLink: text(event, 'hangoutLink') || null,
          })),
        },
        app.clock.iso(),
      );
      sendJson(res, 200, { ok: true });
    },
    false,
  );

  router.add(
    'POST',
    '/__test/notifications',
    async ({ req, res }) => {
      const body = await readJson(req);
      const user = userFor(text(body, 'email'));
      const items = Array.isArray(body.items) ? (body.items as NewNotification[]) : [];
      const ids = items.map((item) => app.notifications.add(user.id, item));
      sendJson(res, 200, { ids });
    },
    false,
  );

  // One meeting (fields at the top level), a list (`meetings`), or `count` numbered copies of the
  // top-level fields, titled "<title> 1"… and a minute apart, newest first.
  router.add(
    'POST',
    '/__test/meetings',
    async ({ req, res }) => {
      const body = await readJson(req);
      const user = userFor(text(body, 'email'));
      const now = app.clock.now().getTime();
      if (Array.isArray(body.meetings)) {
        const rows = app.meetings.inOneTransaction(() =>
          (body.meetings as unknown[]).slice(0, MAX_PLANTED).map((spec, i) =>
            plant(user.id, (spec ?? {}) as Record<string, unknown>, { title: null, createdAt: new Date(now - i * MINUTE_MS).toISOString() }),
          ),
        );
        return sendJson(res, 200, { meetings: rows.map(meetingJson) });
      }
      if (body.count !== undefined) {
        const count = Number(body.count);
        if (!Number.isInteger(count) || count < 1 || count > MAX_PLANTED) throw new HttpError(400, `count must be 1 to ${MAX_PLANTED}.`);
        const first = body.createdAt === undefined ? now : new Date(isoDate(body.createdAt, 'createdAt')).getTime();
        const title = typeof body.title === 'string' ? body.title : 'Planted meeting';
        const rows = app.meetings.inOneTransaction(() =>
          Array.from({ length: count }, (_, i) =>
            plant(user.id, { ...body, title: `${title} ${i + 1}`, createdAt: new Date(first - i * MINUTE_MS).toISOString() }, { title: null, createdAt: '' }),
          ),
        );
        return sendJson(res, 200, { meetings: rows.map(meetingJson) });
      }
      const row = plant(user.id, body, { title: null, createdAt: app.clock.iso() });
      sendJson(res, 200, meetingDetail(row));
    },
    false,
  );

  router.add(
    'GET',
    '/__test/meetings',
    ({ res, url }) => {
      const user = userFor(url.searchParams.get('email') ?? '');
      const rows = app.meetings.all(user.id, 'oldest');
      const meetings = rows.map((row) => {
        const id = row.id;
        const file = (kind: string) => {
          const blob = blobs.blob(`meetings/${id}/${kind}.wav`, user.id);
          return blob ? { size: blob.size, wav: readWavInfo(blob.file) } : null;
        };
        return {
          ...meetingJson(row),
          audioUrl: row.audio_url,
          micUrl: row.mic_url,
          tabUrl: row.tab_url,
          files: { audio: file('audio'), mic: file('mic'), tab: file('tab') },
        };
      });
      sendJson(res, 200, { meetings });
    },
    false,
  );

  router.add(
    'GET',
    '/__test/outbox',
    ({ res, url }) => {
      const user = userFor(url.searchParams.get('email') ?? '');
      sendJson(res, 200, { messages: app.outbox.list(user.id) });
    },
    false,
  );
}
