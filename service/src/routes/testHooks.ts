import { normaliseEmail } from '../accounts.js';
import type { App } from '../app.js';
import type { BlobStore } from '../blobStore.js';
import { HttpError, Router, readJson, sendJson, text } from '../http.js';
import { readWavInfo } from '../wav.js';
import { addNotification, type NewNotification } from './inbox.js';
import { createMeetingRow, findMeeting, meetingJson } from './meetings.js';

// Routes for tests only, mounted when LUMRA_STANDIN_TEST_HOOKS is set: they read e-mailed codes and
// handed-out links and plant fixtures, so browser tests can drive flows that involve a mailbox.
export function addTestHookRoutes(router: Router, app: App, blobs: BlobStore): void {
  const userFor = (email: string) => {
    const user = app.accounts.byEmail(normaliseEmail(email));
    if (!user) throw new HttpError(404, 'No such account.');
    return user;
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
    '/__test/notifications',
    async ({ req, res }) => {
      const body = await readJson(req);
      const user = userFor(text(body, 'email'));
      const items = Array.isArray(body.items) ? (body.items as NewNotification[]) : [];
      const ids = items.map((item) => addNotification(app, user.id, item));
      sendJson(res, 200, { ids });
    },
    false,
  );

  router.add(
    'POST',
    '/__test/meetings',
    async ({ req, res }) => {
      const body = await readJson(req);
      const user = userFor(text(body, 'email'));
      const row = createMeetingRow(app, user.id, {
        title: text(body, 'title') || null,
        source: 'manual',
        platform: 'manual',
        manual: true,
        status: 'ready',
        summary: body.summary ?? null,
      });
      sendJson(res, 200, { meeting: meetingJson(row) });
    },
    false,
  );

  router.add(
    'GET',
    '/__test/meetings',
    ({ res, url }) => {
      const user = userFor(url.searchParams.get('email') ?? '');
      const ids = app.db.prepare('SELECT id FROM meetings WHERE user_id = ? ORDER BY created_at').all(user.id) as Array<{ id: string }>;
      const meetings = ids.map(({ id }) => {
        const row = findMeeting(app, id, user.id);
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
}
