// Injected by lumra-desktop at document start into the app's own pages (main frame only).
// Defines window.__LUMRA_BRIDGE__ = { invoke, listen } as described in docs/bridge.md.
(() => {
  'use strict';

  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.lumra;
  if (!channel || window.__LUMRA_BRIDGE__) return;

  // Known only to this script (the shell puts it in when it injects the script): the shell answers only messages
  // that carry it, so no other script, such as one in a frame inside the page, can call the backend directly.
  const PAGE_KEY = '__LUMRA_PAGE_KEY__';
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const DRAG_ATTRIBUTE = 'data-lumra-drag-region';
  const PRIMARY_BUTTON = 0;
  // Events that arrive before anyone listens wait here, a few per event, so a launch link is not lost to a slow
  // module script.
  const MAX_WAITING_EVENTS = 32;

  const listeners = new Map();
  const waiting = new Map();

  const errorText = (error) => {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  };

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      if (typeof cmd !== 'string') {
        reject('invoke: the command name must be a string');
        return;
      }
      let message;
      try {
        message = stringify({ cmd, args: args === undefined ? null : args, key: PAGE_KEY });
      } catch (error) {
        reject(`invoke ${cmd}: arguments are not JSON: ${errorText(error)}`);
        return;
      }
      post(message).then(
        (text) => {
          let reply;
          try {
            reply = parse(text);
          } catch (error) {
            reject(`invoke ${cmd}: malformed reply`);
            return;
          }
          if (reply && reply.ok === true) resolve(reply.value === undefined ? null : reply.value);
          else reject(String(reply && reply.error !== undefined ? reply.error : 'unknown error'));
        },
        (error) => reject(errorText(error)),
      );
    });
  }

  function deliver(handler, payload) {
    try {
      handler(payload);
    } catch (error) {
      console.error('[bridge] event handler failed:', error);
    }
  }

  function listen(event, handler) {
    if (typeof event !== 'string' || typeof handler !== 'function') {
      return Promise.reject('listen: expected an event name and a function');
    }
    let set = listeners.get(event);
    if (!set) {
      set = new Set();
      listeners.set(event, set);
    }
    set.add(handler);
    const early = waiting.get(event);
    if (early) {
      waiting.delete(event);
      setTimeout(() => early.forEach((payload) => deliver(handler, payload)), 0);
    }
    const unlisten = () => {
      set.delete(handler);
    };
    return Promise.resolve(unlisten);
  }

  // Called by the shell only, with a JSON text it serialised itself.
  function dispatch(event, payloadJson) {
    let payload;
    try {
      payload = parse(payloadJson);
    } catch (error) {
      return;
    }
    const set = listeners.get(event);
    if (set && set.size > 0) {
      [...set].forEach((handler) => deliver(handler, payload));
      return;
    }
    const queue = waiting.get(event) || [];
    if (queue.length < MAX_WAITING_EVENTS) queue.push(payload);
    waiting.set(event, queue);
  }

  // Controls inside a drag region keep their own clicks; text and plain boxes inside it drag the window.
  const INTERACTIVE = 'a[href], button, input, select, textarea, label, summary, [contenteditable], [role="button"], [role="link"], [role="menuitem"], [role="tab"], [tabindex]:not([tabindex="-1"])';

  function dragRegionOf(target) {
    for (let node = target; node instanceof Element; node = node.parentElement) {
      if (node.hasAttribute(DRAG_ATTRIBUTE)) return node;
      if (node.matches(INTERACTIVE)) return null;
    }
    return null;
  }

  function onMouseDown(event) {
    if (event.button !== PRIMARY_BUTTON || !dragRegionOf(event.target)) return;
    const operation = event.detail >= 2 ? 'plugin:window|toggle_maximize' : 'plugin:window|start_dragging';
    invoke(operation).catch((error) => console.warn('[bridge] window drag:', error));
  }

  Object.defineProperty(window, '__LUMRA_BRIDGE__', {
    value: Object.freeze({ invoke, listen }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
  Object.defineProperty(window, '__lumraBridgeDispatch', {
    value: dispatch,
    writable: false,
    enumerable: false,
    configurable: false,
  });
  window.addEventListener('mousedown', onMouseDown, true);
})();
