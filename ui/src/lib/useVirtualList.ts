import { useVirtualizer } from '@tanstack/react-virtual';
import { useCallback, useLayoutEffect, useState } from 'react';

// Long lists render only the rows near the view. The rows scroll with the page's own scrolling area
// (the shell's content column), not in a box of their own, so the list starts wherever the screen
// puts it: its distance from the top of that area is measured and given to the virtualiser.

/** The nearest ancestor that scrolls vertically. */
export function scrollParent(node: HTMLElement): HTMLElement | null {
  for (let el = node.parentElement; el; el = el.parentElement) {
    const { overflowY } = getComputedStyle(el);
    if (overflowY === 'auto' || overflowY === 'scroll') return el;
  }
  return null;
}

export interface VirtualRow {
  index: number;
  key: string | number;
  /** Pixels from the top of the list; 0 when every row is laid out in the flow. */
  start: number;
}

interface Options {
  count: number;
  /** A first guess of a row's height; rows are measured once they show. */
  estimateSize: (index: number) => number;
  getItemKey?: (index: number) => string | number;
  overscan?: number;
}

export interface VirtualList {
  /** Put on the list's element (positioned, with `height: totalSize` when not `flow`). */
  attachList: (node: HTMLElement | null) => void;
  rows: VirtualRow[];
  totalSize: number;
  /** Put on each row's element, with `data-index`, so its true height is used. */
  measure: (node: HTMLElement | null) => void;
  /**
   * The list is not laid out (no scrolling area with a height, as in tests or before the first
   * paint): every row is given, to be laid out in the ordinary flow.
   */
  flow: boolean;
  scrollToIndex: (index: number) => void;
}

export function useVirtualList({ count, estimateSize, getItemKey, overscan = 6 }: Options): VirtualList {
  const [list, setList] = useState<HTMLElement | null>(null);
  // undefined until the list is in the page: no rows are rendered before it is known where they scroll
  // (rendering them all in the flow first would lay out and measure every one).
  const [scroller, setScroller] = useState<HTMLElement | null | undefined>(undefined);
  const [margin, setMargin] = useState(0);

  useLayoutEffect(() => {
    if (list) setScroller(scrollParent(list));
  }, [list]);

  // Content above the list (a notice, the player) moves it: measured again whenever the scrolling
  // area's content changes size.
  useLayoutEffect(() => {
    if (!list || !scroller) return;
    const measureOffset = () => {
      const offset = list.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
      setMargin((before) => (Math.abs(before - offset) < 1 ? before : offset));
    };
    measureOffset();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measureOffset);
    for (const child of scroller.children) observer.observe(child);
    return () => observer.disconnect();
  }, [list, scroller]);

  // The virtualiser's functions change meaning between renders; nothing here memoises them.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count,
    getScrollElement: () => scroller ?? null,
    estimateSize,
    getItemKey,
    overscan,
    scrollMargin: margin,
    // Rows measured while React commits would otherwise each force a render of their own, and each
    // render a fresh layout before the next row is measured.
    useFlushSync: false,
  });

  const flow = scroller === null || (scroller !== undefined && scroller.clientHeight === 0);
  let rows: VirtualRow[] = [];
  if (flow) rows = Array.from({ length: count }, (_, index) => ({ index, key: getItemKey ? getItemKey(index) : index, start: 0 }));
  else if (scroller) rows = virtualizer.getVirtualItems().map((item) => ({ index: item.index, key: item.key as string | number, start: item.start - margin }));

  const scrollToIndex = useCallback((index: number) => virtualizer.scrollToIndex(index, { align: 'auto' }), [virtualizer]);

  return { attachList: setList, rows, totalSize: virtualizer.getTotalSize(), measure: virtualizer.measureElement, flow, scrollToIndex };
}
