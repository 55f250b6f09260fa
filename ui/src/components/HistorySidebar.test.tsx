import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { HistorySidebar, type HistoryItem } from './HistorySidebar';

function setWidth(narrow: boolean) {
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: narrow && query.includes('max-width'),
    media: query,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
  }));
}

function Harness(props: { items: HistoryItem[]; loading?: boolean; onSelect?: (id: string) => void; onNew?: () => void; onDelete?: (id: string) => void }) {
  const [open, setOpen] = useState(false);
  return (
    <HistorySidebar
      items={props.items}
      activeId="b"
      loading={props.loading ?? false}
      newLabel="New chat"
      emptyText="No saved chats yet."
      onSelect={props.onSelect ?? vi.fn()}
      onNew={props.onNew ?? vi.fn()}
      onDelete={props.onDelete ?? vi.fn()}
      drawerOpen={open}
      onDrawerChange={setOpen}
    />
  );
}

const items = [
  { id: 'a', title: 'Budget?', subtitle: 'Topic: budget · 2 meetings' },
  { id: 'b', title: 'Hiring?' },
];

afterEach(() => vi.unstubAllGlobals());

describe('HistorySidebar', () => {
  it.each([
    ['a spinner while loading with nothing yet', { items: [], loading: true }, () => screen.getByRole('status', { name: 'Loading history' })],
    ['the empty text', { items: [] }, () => screen.getByText('No saved chats yet.')],
    ['rows once there are items, even while reloading', { items, loading: true }, () => screen.getByText('Topic: budget · 2 meetings')],
  ])('shows %s', (_label, props, find) => {
    setWidth(false);
    render(<Harness {...props} />);
    expect(find()).toBeInTheDocument();
  });

  it('marks the active row, and selects and deletes by row', async () => {
    setWidth(false);
    const onSelect = vi.fn();
    const onDelete = vi.fn();
    render(<Harness items={items} onSelect={onSelect} onDelete={onDelete} />);
    expect(screen.getByRole('button', { name: 'Hiring?' })).toHaveAttribute('aria-current', 'true');
    expect(screen.getByRole('button', { name: /Budget\?/ })).not.toHaveAttribute('aria-current');
    await userEvent.click(screen.getByRole('button', { name: /Budget\?/ }));
    await userEvent.click(screen.getAllByRole('button', { name: 'Delete' })[1]!);
    expect(onSelect).toHaveBeenCalledWith('a');
    expect(onDelete).toHaveBeenCalledWith('b');
  });

  it('on a narrow window is a drawer that closes on its button, the backdrop, Escape and a choice', async () => {
    setWidth(true);
    const user = userEvent.setup();
    const onNew = vi.fn();
    render(<Harness items={items} onNew={onNew} />);
    expect(screen.queryByRole('dialog')).toBeNull();
    const open = () => user.click(screen.getByRole('button', { name: 'History' }));

    await open();
    await user.click(screen.getByRole('button', { name: 'Close history' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    await open();
    // The dialog element spans the window beside the drawer.
    await user.pointer({ keys: '[MouseLeft]', target: screen.getByRole('dialog') });
    expect(screen.queryByRole('dialog')).toBeNull();
    await open();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    await open();
    await user.click(screen.getByRole('button', { name: 'New chat' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(onNew).toHaveBeenCalledTimes(1);
    // The bar's own "New" starts afresh without opening the drawer.
    await user.click(screen.getByRole('button', { name: 'New' }));
    expect(onNew).toHaveBeenCalledTimes(2);
  });
});
