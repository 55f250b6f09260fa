import { useCallback, useEffect, useRef, useState } from 'react';
import { Icon } from './Icon';
import type { IconName } from './icons';

export const COPIED_MS = 1500;

/**
 * Copies with the web clipboard; `copied` is true for 1.5 s after a copy that worked. A refused copy
 * is ignored and shows no mark, so "Copied!" never claims a copy that did not happen.
 */
export function useCopy(): { copied: boolean; copy: (text: string) => Promise<void> } {
  const [copied, setCopied] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);

  const copy = useCallback(async (text: string) => {
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      return;
    }
    setCopied(true);
    window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => setCopied(false), COPIED_MS);
  }, []);

  return { copied, copy };
}

interface CopyButtonProps {
  text: string;
  label: string;
  icon?: IconName;
  className?: string;
}

/** A button that copies `text` and reads "Copied!" for a moment afterwards. */
export function CopyButton({ text, label, icon = 'copy', className = 'button button--ghost' }: CopyButtonProps) {
  const { copied, copy } = useCopy();
  return (
    <button type="button" className={className} data-copied={copied} onClick={() => void copy(text)}>
      <Icon name={copied ? 'check' : icon} size={16} />
      <span aria-live="polite">{copied ? 'Copied!' : label}</span>
    </button>
  );
}
