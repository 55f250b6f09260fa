import { describe, expect, it } from 'vitest';
import { deleteChange, editChange, groupByOwner, itemKey, sameItem, shortTitle, tickChange, visibleItems, type BoardItem, type Filter } from './board';

const item = (task: string, over: Partial<BoardItem> = {}): BoardItem => ({
  task,
  owner: null,
  completed: false,
  meetingId: 'm1',
  meetingTitle: 'Weekly sync',
  meetingDate: '2026-03-04T10:00:00Z',
  ...over,
});

describe('sameItem', () => {
  it.each([
    ['equal ids, tasks differ', { id: 'a', task: 'x' }, { id: 'a', task: 'y' }, true],
    ['different ids, same task', { id: 'a', task: 'x' }, { id: 'b', task: 'x' }, false],
    ['only one has an id, same task', { task: 'x' }, { id: 'b', task: 'x' }, true],
    ['no ids, same task', { task: 'x' }, { task: 'x' }, true],
    ['no ids, other task', { task: 'x' }, { task: 'y' }, false],
  ])('%s', (_label, a, b, same) => expect(sameItem(a, b)).toBe(same));

  it('keys by meeting and id, else by task', () => {
    expect(itemKey(item('Send deck', { id: 'i1' }))).toBe('m1:i1');
    expect(itemKey(item('Send deck'))).toBe('m1:Send deck');
  });
});

describe('changes to a meeting list', () => {
  const list = [
    { id: '1', task: 'Send deck', owner: null, completed: false },
    { id: '2', task: 'Send deck', owner: 'Bo', completed: false },
  ];
  it('touch only the item with that id when two share a task', () => {
    expect(tickChange(list[1]!, true)(list).map((i) => i.completed)).toEqual([false, true]);
    expect(editChange(list[0]!, 'Send the deck', 'Ana')(list)[0]).toEqual({ id: '1', task: 'Send the deck', owner: 'Ana', completed: false });
    expect(deleteChange(list[0]!)(list).map((i) => i.id)).toEqual(['2']);
  });

  it('a tick or edit of an item removed meanwhile fails instead of writing; a delete of it writes the list unchanged', () => {
    const gone = { id: '9', task: 'Gone' };
    expect(() => tickChange(gone, true)(list)).toThrow('That action item no longer exists.');
    expect(() => editChange(gone, 'x', null)(list)).toThrow('That action item no longer exists.');
    expect(deleteChange(gone)(list)).toEqual(list);
  });
});

describe('filtering', () => {
  const items = [item('open one', { id: 'o' }), item('done one', { id: 'd', completed: true })];
  it.each<[Filter, string[]]>([
    ['open', ['open one']],
    ['done', ['done one']],
    ['all', ['open one', 'done one']],
  ])('%s', (filter, tasks) => expect(visibleItems(items, filter, new Set()).map((i) => i.task)).toEqual(tasks));

  it('a leaving row stays whatever the filter', () => {
    expect(visibleItems(items, 'open', new Set(['m1:d'])).map((i) => i.task)).toEqual(['open one', 'done one']);
  });
});

describe('groupByOwner', () => {
  it('groups in the order of each first item, blank owners as Unassigned, items in list order', () => {
    const groups = groupByOwner([item('a', { owner: 'Bo' }), item('b'), item('c', { owner: 'Ana' }), item('d', { owner: '  ' }), item('e', { owner: 'Bo' })]);
    expect(groups.map((g) => [g.owner, g.items.map((i) => i.task).join('')])).toEqual([
      ['Bo', 'ae'],
      ['Unassigned', 'bd'],
      ['Ana', 'c'],
    ]);
  });
});

describe('shortTitle', () => {
  it.each([
    ['Weekly sync', 'Weekly sync'],
    ['12345678901234567890', '12345678901234567890'],
    ['123456789012345678901', '12345678901234567890…'],
  ])('%s', (title, shown) => expect(shortTitle(title)).toBe(shown));
});
