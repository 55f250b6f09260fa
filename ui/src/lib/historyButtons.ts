// Back and Forward between the app's screens from the keyboard (Alt+← / Alt+→) and the mouse's side
// buttons, as in a browser. The page does it itself, so that it works the same in the desktop window;
// it takes the events over (preventDefault), so a browser that would also act on them does not go twice.

const BACK_BUTTON = 3;
const FORWARD_BUTTON = 4;

function move(back: boolean): void {
  if (back) window.history.back();
  else window.history.forward();
}

function onKey(event: KeyboardEvent): void {
  if (event.defaultPrevented || !event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
  if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
  event.preventDefault();
  move(event.key === 'ArrowLeft');
}

function onMouse(event: MouseEvent): void {
  if (event.button !== BACK_BUTTON && event.button !== FORWARD_BUTTON) return;
  event.preventDefault();
  if (event.type === 'mouseup') move(event.button === BACK_BUTTON);
}

/** Listens until the returned function is called. */
export function installHistoryButtons(): () => void {
  window.addEventListener('keydown', onKey);
  window.addEventListener('mousedown', onMouse);
  window.addEventListener('mouseup', onMouse);
  return () => {
    window.removeEventListener('keydown', onKey);
    window.removeEventListener('mousedown', onMouse);
    window.removeEventListener('mouseup', onMouse);
  };
}
