import { cancelledError } from '../errors.js';
import { invokeShell } from '../shell.js';
import { closeProfileSheet } from './profile-mount.js';

// The one open dialog. `cancel` ends it with the cancel error (or the error given);
// `rejectPendingReview` rejects a transfer review waiting inside it.
const modal = { open: false, cancel: null, rejectPendingReview: null, reveal: null };

function busyError() {
  return Object.assign(new Error('Finish the current wallet request first.'), { code: -32002 });
}

// The popover's visibility changes reach the shell in the order they are made, each after the one
// before: a change that waits for its paint (below) is never overtaken by the next one. A change
// that a later one has replaced by the time its paint came is dropped, and so is one that would
// tell the shell what it was told last: a dialog that ended before it could show never flashes on
// the screen, and the market page hears only real changes.
let visibility = Promise.resolve();
let latestChange = 0;
let shellVisible = false;
function showPopover(visible, { afterPaint = false } = {}) {
  latestChange += 1;
  const change = latestChange;
  const call = visibility
    .then(() => (afterPaint ? nextPaint() : undefined))
    .then(() => {
      if (change !== latestChange || visible === shellVisible) {
        return undefined;
      }
      shellVisible = visible;
      return invokeShell('wallet_visible', { visible });
    });
  visibility = call.catch(() => {});
  return call;
}

// The engine draws the hidden popover, under the market page, as it sees fit: a dialog's first
// frames there took over a second on an idle machine and some eight seconds on a busy one. Past
// this wait the popover shows regardless and draws its pane on the screen.
const PAINT_WAIT_MS = 2_000;

// Resolves once a frame has been drawn since the call, or after PAINT_WAIT_MS without one; at once
// for a page that draws none (its window minimized).
function nextPaint() {
  if (document.visibilityState !== 'visible') {
    return Promise.resolve();
  }
  return new Promise((resolve) => {
    requestAnimationFrame(() => requestAnimationFrame(resolve));
    setTimeout(resolve, PAINT_WAIT_MS);
  });
}

// The backdrop and the card show only together with a pane. The hidden popover goes on drawing
// under the market page, and shows the last frame it drew when it is shown: it shows once its pane
// is drawn, and hides once it has drawn itself without the card, so neither an empty card nor the
// last dialog's controls ever flash on the screen. The backdrop is made invisible, not taken out of
// the page, so the engine keeps what it draws with ready.
function setBackdropShown(shown) {
  document.querySelector('.hud-wallet-backdrop').classList.toggle('is-shown', shown);
}

// The card of the unavailable pane, which no dialog runs.
export function showBackdrop() {
  setBackdropShown(true);
}

// The first pane of the open dialog has its contents: the popover shows with them. Called by the
// code that writes a pane or an error, once that code has finished.
export function paneWritten() {
  modal.reveal?.();
}

export function isModalOpen() {
  return modal.open;
}

export function setPendingReview(reject) {
  modal.rejectPendingReview = reject;
}

export function clearPendingReview(reject) {
  if (modal.rejectPendingReview === reject) {
    modal.rejectPendingReview = null;
  }
}

export function closeOpenDialog(error = cancelledError()) {
  modal.cancel?.(error);
}

function emptyCard() {
  document.getElementById('content').replaceChildren();
  document.getElementById('title').textContent = '';
}

// Runs one dialog: shows the popover around `body` once the first pane the body writes is drawn (a
// body that ends first leaves it hidden), and settles once, by the body's resolve or reject, the
// time limit, a cancel from outside or a popover that cannot be shown. The body also
// receives `isOpen`, for the steps it takes after an await, when the dialog may have ended.
export function runModal(body, limitMs) {
  if (modal.open) {
    return Promise.reject(busyError());
  }
  modal.open = true;
  return new Promise((resolve, reject) => {
    let finished = false;
    let shown = false;
    const finish = (settle) => {
      if (finished) {
        return;
      }
      finished = true;
      clearTimeout(timer);
      const pendingReview = modal.rejectPendingReview;
      modal.rejectPendingReview = null;
      pendingReview?.(cancelledError());
      closeProfileSheet();
      modal.open = false;
      modal.cancel = null;
      modal.reveal = null;
      setBackdropShown(false);
      emptyCard();
      // The popover hides once it has drawn itself without the card.
      showPopover(false, { afterPaint: shown }).catch(() => {});
      settle();
    };
    const cancel = (error = cancelledError()) => finish(() => reject(error));
    const timer = setTimeout(cancel, limitMs);
    modal.cancel = cancel;
    modal.reveal = () => {
      modal.reveal = null;
      shown = true;
      setBackdropShown(true);
      showPopover(true, { afterPaint: true }).catch(() => cancel());
    };
    try {
      Promise.resolve(
        body(
          (value) => finish(() => resolve(value)),
          (error) => finish(() => reject(error)),
          () => !finished,
        ),
      ).catch(cancel);
    } catch (error) {
      cancel(error);
    }
  });
}

function focusableElements() {
  return [...document.querySelectorAll('button, textarea, input, summary')].filter(
    (element) =>
      !(element instanceof HTMLButtonElement && (element.disabled || element.tabIndex < 0)) &&
      element.getClientRects().length > 0,
  );
}

// Tab and Shift+Tab go round the dialog's own controls instead of leaving the popover.
function keepFocusInside(event) {
  const elements = focusableElements();
  if (elements.length === 0) {
    event.preventDefault();
    return;
  }
  const first = elements[0];
  const last = elements.at(-1);
  const at = elements.indexOf(document.activeElement);
  if (event.shiftKey && at <= 0) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && at === elements.length - 1) {
    event.preventDefault();
    first.focus();
  }
}

export function installDialogHandlers() {
  const cancelFromOutside = () => modal.cancel?.();
  document.getElementById('scrim').addEventListener('click', cancelFromOutside);
  document.getElementById('close').addEventListener('click', cancelFromOutside);
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      cancelFromOutside();
    } else if (event.key === 'Tab' && modal.open) {
      keepFocusInside(event);
    }
  });
}
