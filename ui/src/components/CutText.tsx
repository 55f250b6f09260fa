import { useLayoutEffect, useRef } from 'react';
import './components.css';

// Text that may be cut to a few lines (or one, with an ellipsis). Where it is cut, hovering shows the
// whole text (its title) and so does keyboard focus on the control holding it (the lines open up).
// Whether it is cut is seen by one shared observer and written on the element, not into React state,
// so a list of many cut titles costs no extra renders.

// The observer reports each element once it is laid out and again when its size changes, after
// layout and all in one batch: every element is measured first, then marked, so that marking one
// does not make the browser lay the page out again before measuring the next.
const cutObserver =
  typeof ResizeObserver === 'undefined'
    ? null
    : new ResizeObserver((entries) => {
        const targets = entries.map((entry) => entry.target as HTMLElement);
        const cut = targets.map((el) => el.scrollHeight > el.clientHeight + 1 || el.scrollWidth > el.clientWidth + 1);
        targets.forEach((el, i) => markCut(el, cut[i]!));
      });

function markCut(el: HTMLElement, cut: boolean): void {
  if (cut) {
    el.dataset.cut = '';
    el.title = el.textContent ?? '';
  } else if ('cut' in el.dataset) {
    delete el.dataset.cut;
    el.removeAttribute('title');
  }
}

interface CutTextProps {
  text: string;
  /** 1: one line with an ellipsis; more: that many lines. */
  lines?: 1 | 2 | 3;
  className?: string;
}

export function CutText({ text, lines = 2, className }: CutTextProps) {
  const ref = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    // Observed anew for a new text: the first report then measures it again.
    const el = ref.current!;
    cutObserver?.observe(el);
    return () => cutObserver?.unobserve(el);
  }, [text, lines]);
  return (
    <span ref={ref} className={className ? `cut ${className}` : 'cut'} data-lines={lines} dir="auto">
      {text}
    </span>
  );
}
