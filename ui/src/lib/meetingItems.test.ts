import { http, HttpResponse, delay } from 'msw';
import { setupServer } from 'msw/node';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { changeMeetingItems, itemChangesSettled, itemKey, sameItem, setCompleted, withTaskAndOwner, withoutItem, type MeetingItem } from './meetingItems';

const BASE = 'http://127.0.0.1:8787';

// A tiny meeting store that answers reads at once and writes slowly, so unqueued read-change-write
// rounds would overlap and the later write would drop the earlier change.
let stored: Record<string, MeetingItem[]> = {};
let failNextPatch = false;
let writes: string[] = [];
const server = setupServer(
  http.get(`${BASE}/api/meetings/:id`, ({ params }) => {
    const items = stored[String(params.id)];
    return HttpResponse.json({ summary: items ? { actionItems: items } : null });
  }),
  http.patch(`${BASE}/api/meetings/:id`, async ({ params, request }) => {
    const body = (await request.json()) as { summary: { actionItems: MeetingItem[] } };
    await delay(20);
    if (failNextPatch) {
      failNextPatch = false;
      return HttpResponse.json({ error: 'Saving failed.' }, { status: 500 });
    }
    const id = String(params.id);
    writes.push(id);
    stored[id] = body.summary.actionItems;
    return HttpResponse.json({ summary: { actionItems: stored[id] } });
  }),
);

beforeAll(() => server.listen({ onUnhandledRequest: 'error' }));
afterEach(() => {
  server.resetHandlers();
  failNextPatch = false;
  writes = [];
});
afterAll(() => server.close());

const item = (id: string | undefined, task: string, completed = false): MeetingItem => ({ id, task, owner: null, completed });

describe('sameItem and itemKey', () => {
  it.each([
    ['equal ids', { id: 'a', task: 'x' }, { id: 'a', task: 'y' }, true],
    ['different ids, same task', { id: 'a', task: 'x' }, { id: 'b', task: 'x' }, false],
    ['one without id, same task', { task: 'x' }, { id: 'b', task: 'x' }, true],
    ['neither with id, same task', { task: 'x' }, { task: 'x' }, true],
    ['neither with id, other task', { task: 'x' }, { task: 'y' }, false],
  ])('%s', (_label, a, b, same) => {
    expect(sameItem(a, b)).toBe(same);
  });

  it('keys by meeting and id, else by task', () => {
    expect(itemKey({ meetingId: 'm1', id: 'i1', task: 'Send deck' })).toBe('m1:i1');
    expect(itemKey({ meetingId: 'm1', task: 'Send deck' })).toBe('m1:Send deck');
  });
});

describe('the changes', () => {
  const list = [item('1', 'Send deck'), item('2', 'Send deck'), item('3', 'Book room')];
  it('touch only the item with that id, even when another has the same task', () => {
    expect(setCompleted(list[0]!, true)(list).map((i) => i.completed)).toEqual([true, false, false]);
    expect(withoutItem(list[1]!)(list).map((i) => i.id)).toEqual(['1', '3']);
    expect(withTaskAndOwner(list[2]!, 'Book a room', 'Ana')(list)[2]).toEqual({ id: '3', task: 'Book a room', owner: 'Ana', completed: false });
  });
});

describe('changeMeetingItems', () => {
  it('two quick changes to one meeting both survive', async () => {
    stored = { m1: [item('1', 'Send deck'), item('2', 'Book room')] };
    const results = await Promise.all([
      changeMeetingItems('m1', setCompleted({ id: '1', task: 'Send deck' }, true)),
      changeMeetingItems('m1', withoutItem({ id: '2', task: 'Book room' })),
    ]);
    expect(stored.m1).toEqual([item('1', 'Send deck', true)]);
    expect(results[1]).toEqual(stored.m1);
  });

  it('a failed change rejects with the service error and the next change still runs', async () => {
    stored = { m1: [item('1', 'Send deck')] };
    failNextPatch = true;
    const failed = changeMeetingItems('m1', setCompleted({ id: '1', task: 'Send deck' }, true));
    const next = changeMeetingItems('m1', withTaskAndOwner({ id: '1', task: 'Send deck' }, 'Send the deck', 'Ana'));
    await expect(failed).rejects.toMatchObject({ status: 500, serviceText: 'Saving failed.' });
    await expect(next).resolves.toEqual([{ id: '1', task: 'Send the deck', owner: 'Ana', completed: false }]);
  });

  it('changes to different meetings do not wait for each other, and settle together', async () => {
    stored = { m1: [item('1', 'a')], m2: [item('2', 'b')] };
    void changeMeetingItems('m1', setCompleted({ id: '1', task: 'a' }, true));
    void changeMeetingItems('m2', setCompleted({ id: '2', task: 'b' }, true));
    await itemChangesSettled();
    expect(writes.sort()).toEqual(['m1', 'm2']);
    expect(stored.m1![0]!.completed && stored.m2![0]!.completed).toBe(true);
  });

  it('a meeting without a summary starts from an empty list', async () => {
    stored = {};
    await expect(changeMeetingItems('m9', withoutItem({ task: 'x' }))).resolves.toEqual([]);
  });
});
