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
// before: the shell carries each out as a task of its own, which could overtake the one before. A
// change that a later one has replaced by the time the one before it has gone out is dropped, and
// so is one that would tell the shell what it was told last: a dialog that ended before it could
// show never flashes on the screen, and the market page hears only real changes.
let visibility = Promise.resolve();
let latestChange = 0;
let shellVisible = false;
function showPopover(visible) {
  latestChange += 1;
  const change = latestChange;
  // Answers whether the popover is as asked, false for a change that was replaced.
  const call = visibility.then(() => {
    if (change !== latestChange) {
      return false;
    }
    if (visible === shellVisible) {
      return true;
    }
    shellVisible = visible;
    return invokeShell('wallet_visible', { visible }).then(() => true);
  });
  visibility = call.catch(() => {});
  return call;
}

// The hidden popover stays on the screen over the market page, drawing this page, which shows
// nothing but the backdrop and its card: they are drawn only while a dialog shows, so that what
// the popover shows when the next dialog opens is that dialog's first frame and never one of an
// earlier dialog. The shell shows the popover before its card is drawn, so the popover has the
// keyboard and the market page is covered by the time the user sees the dialog.
function setBackdropShown(shown) {
  document.querySelector('.hud-wallet-backdrop').classList.toggle('is-shown', shown);
}

// The pane's first text area, input or button takes the keyboard focus. While the backdrop is
// hidden no control can take it: the dialog's first pane gets it once the backdrop shows.
export function focusFirstControl() {
  document.getElementById('content').querySelector('textarea, input, button')?.focus({ preventScroll: true });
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

// Runs one dialog: shows the popover around `body` once the body has written its first pane (a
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
      showPopover(false).catch(() => {});
      settle();
    };
    const cancel = (error = cancelledError()) => finish(() => reject(error));
    const timer = setTimeout(cancel, limitMs);
    modal.cancel = cancel;
    modal.reveal = () => {
      modal.reveal = null;
      showPopover(true).then((shown) => {
        if (shown && !finished) {
          setBackdropShown(true);
          if (!document.querySelector('.hud-wallet').contains(document.activeElement)) {
            focusFirstControl();
          }
        }
      }, () => cancel());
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
