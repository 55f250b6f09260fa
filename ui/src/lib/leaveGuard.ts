import { useEffect } from 'react';

// Unsaved work asks before it is left. Every move between screens goes through the query router,
// which asks `leaveAllowed()` first; a reload or closing the page asks through the browser's own
// prompt. One guard at a time: the screen holding unsaved edits.

export const LEAVE_QUESTION = 'You have unsaved changes. Leave without saving them?';

let guarded = false;

/** True when nothing unsaved is open, or the user agreed to drop it. */
export function leaveAllowed(): boolean {
  if (!guarded) return true;
  const leave = window.confirm(LEAVE_QUESTION);
  if (leave) guarded = false;
  return leave;
}

/** While `active`, leaving the screen or the page asks first. */
export function useLeaveGuard(active: boolean): void {
  useEffect(() => {
    if (!active) return;
    guarded = true;
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      event.returnValue = '';
    };
    window.addEventListener('beforeunload', onBeforeUnload);
    return () => {
      guarded = false;
      window.removeEventListener('beforeunload', onBeforeUnload);
    };
  }, [active]);
}
