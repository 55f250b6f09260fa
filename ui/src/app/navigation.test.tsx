import { act, render, renderHook, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useLeaveGuard } from '../lib/leaveGuard';
import { makeGo } from '../lib/navigation';
import { QueryRouter, queryPart, useQueryParams } from '../lib/queryRouter';
import { positionFrom, sectionFor } from './sections';

function Probe() {
  const params = useQueryParams();
  return <p>{`${sectionFor(params.get('tab')).title}|${params.get('meeting') ?? '-'}`}</p>;
}

afterEach(() => window.history.replaceState(null, '', '/'));

describe('QueryRouter', () => {
  it.each([
    ['/dashboard?tab=vault', '?tab=vault'],
    ['tab=vault', '?'],
    ['?a=1?b=2', '?a=1?b=2'],
    ['', '?'],
  ])('queryPart(%j) is %j', (address, expected) => {
    expect(queryPart(address)).toBe(expected);
  });

  it('go changes only the query, re-renders and adds a history entry; replace adds none', () => {
    window.history.replaceState(null, '', '/index.html');
    const before = window.history.length;
    render(<Probe />);
    expect(screen.getByText('Overview|-')).toBeInTheDocument();
    act(() => makeGo()('vault', { meeting: 'm1' }));
    expect(window.location.pathname).toBe('/index.html');
    expect(window.location.search).toBe('?tab=vault&meeting=m1');
    expect(screen.getByText('Meeting Vault|m1')).toBeInTheDocument();
    expect(window.history.length).toBe(before + 1);
    act(() => QueryRouter.replace('?tab=vault&meeting=m2'));
    expect(screen.getByText('Meeting Vault|m2')).toBeInTheDocument();
    expect(window.history.length).toBe(before + 1);
  });

  it('Back re-renders the screen before; with unsaved edits it asks, and staying keeps the screen', async () => {
    window.history.replaceState(null, '', '/index.html?tab=ask');
    render(<Probe />);
    act(() => makeGo()('reports'));
    const back = () => act(async () => {
      window.history.back();
      await new Promise((resolve) => window.addEventListener('popstate', resolve, { once: true }));
    });
    await back();
    expect(screen.getByText('Ask Lumra|-')).toBeInTheDocument();
    act(() => makeGo()('reports'));
    const guard = renderHook(() => useLeaveGuard(true));
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    await back();
    expect(confirm).toHaveBeenCalledOnce();
    expect(window.location.search).toBe('?tab=reports');
    expect(screen.getByText('Reports|-')).toBeInTheDocument();
    guard.unmount();
  });

  it('an empty query leaves just the path', () => {
    window.history.replaceState(null, '', '/app?tab=ask');
    QueryRouter.replace('/somewhere');
    expect(window.location.pathname + window.location.search).toBe('/app');
  });

  it('go closes the narrow-window menu', () => {
    let closed = 0;
    makeGo(() => (closed += 1))('settings');
    expect(closed).toBe(1);
  });
});

describe('sections', () => {
  it.each([
    [null, 'overview'],
    ['nope', 'overview'],
    ['integrations', 'integrations'],
  ])('tab %j shows %s', (tab, id) => {
    expect(sectionFor(tab).id).toBe(id);
  });

  it.each([
    [null, null],
    ['0', null],
    ['abc', null],
    ['65000', 65000],
  ])('t=%j is position %j', (t, expected) => {
    expect(positionFrom(t)).toBe(expected);
  });
});
