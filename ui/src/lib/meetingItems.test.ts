import { http, HttpResponse, delay } from 'msw';
import { setupServer } from 'msw/node';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { findItem, itemChangesSettled, pendingItemChanges, setItemCompleted, type ActionItem } from './meetingItems';
import { ServiceError } from './serviceClient';

const BASE = 'http://127.0.0.1:8787';
let stored: Record<string, ActionItem[]> = {};
let refuseNext = false;
const patches: ActionItem[][] = [];

// A service that, like the real one, replaces the whole list on every PATCH, and answers slowly
// enough that a second change starts before the first is saved.
const server = setupServer(
  http.get(`${BASE}/api/meetings/:id`, async ({ params }) => {
    await delay(5);
    const items = stored[String(params.id)];
    return items ? HttpResponse.json({ meeting: { id: params.id }, summary: { actionItems: items } }) : HttpResponse.json({ error: 'Meeting not found.' }, { status: 404 });
  }),
  http.patch(`${BASE}/api/meetings/:id`, async ({ params, request }) => {
    await delay(5);
    const body = (await request.json()) as { summary: { actionItems: ActionItem[] } };
    if (refuseNext) {
      refuseNext = false;
      return HttpResponse.json({ error: 'Read-only meeting.' }, { status: 409 });
    }
    patches.push(body.summary.actionItems);
    stored[String(params.id)] = body.summary.actionItems;
    return HttpResponse.json({ meeting: { id: params.id }, summary: { actionItems: body.summary.actionItems } });
  }),
);

beforeAll(() => server.listen({ onUnhandledRequest: 'error' }));
afterEach(() => {
  patches.length = 0;
  refuseNext = false;
});
afterAll(() => server.close());

const item = (id: string, completed = false): ActionItem => ({ id, task: `Task ${id}`, owner: null, completed });

describe('findItem', () => {
  const items: ActionItem[] = [
    { task: 'Send deck', owner: null, completed: false },
    { id: 'b', task: 'Book room', owner: 'Ana', completed: false },
    { task: 'Send deck', owner: null, completed: true },
  ];
  it.each([
    ['by id', { id: 'b', index: 0, task: 'Book room' }, 1],
    ['an id no longer there', { id: 'gone', index: 1, task: 'Book room' }, -1],
    ['by place when the task still matches', { index: 2, task: 'Send deck' }, 2],
    ['by task when the list moved', { index: 1, task: 'Send deck' }, 0],
    ['a task no longer there', { index: 0, task: 'Call Bo' }, -1],
  ])('%s', (_label, ref, at) => expect(findItem(items, ref)).toBe(at));
});

describe('meeting item queue', () => {
  it('two ticks sent at once both survive: the second reads what the first saved', async () => {
    stored = { m1: [item('a'), item('b')] };
    await Promise.all([setItemCompleted('m1', { id: 'a', index: 0, task: 'Task a' }, true), setItemCompleted('m1', { id: 'b', index: 1, task: 'Task b' }, true)]);
    expect(stored.m1!.map((i) => i.completed)).toEqual([true, true]);
    expect(pendingItemChanges('m1')).toBe(0);
  });

  it('a refused change rejects with the service text and the next change still runs', async () => {
    stored = { m1: [item('a'), item('b')] };
    refuseNext = true;
    const first = setItemCompleted('m1', { id: 'a', index: 0, task: 'Task a' }, true);
    const second = setItemCompleted('m1', { id: 'b', index: 1, task: 'Task b' }, true);
    expect(pendingItemChanges('m1')).toBe(2);
    await expect(first).rejects.toBeInstanceOf(ServiceError);
    await expect(first).rejects.toThrow('Read-only meeting.');
    await expect(second).resolves.toEqual([item('a'), item('b', true)]);
  });

  it('an item deleted meanwhile is not resurrected: the change fails and nothing is saved', async () => {
    stored = { m1: [item('b')] };
    await expect(setItemCompleted('m1', { id: 'a', index: 0, task: 'Task a' }, true)).rejects.toThrow('That action item no longer exists.');
    expect(patches).toEqual([]);
  });

  it('itemChangesSettled waits for the changes of every meeting', async () => {
    stored = { m1: [item('a')], m2: [item('b')] };
    void setItemCompleted('m1', { id: 'a', index: 0, task: 'Task a' }, true);
    void setItemCompleted('m2', { id: 'b', index: 0, task: 'Task b' }, true).catch(() => undefined);
    await itemChangesSettled();
    expect(pendingItemChanges('m1') + pendingItemChanges('m2')).toBe(0);
    expect([stored.m1![0]!.completed, stored.m2![0]!.completed]).toEqual([true, true]);
  });
});
