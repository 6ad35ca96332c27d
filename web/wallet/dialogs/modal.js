import { cancelledError } from '../errors.js';
import { invokeShell } from '../shell.js';
import { closeProfileSheet } from './profile-mount.js';

// The one open dialog. `cancel` ends it with the cancel error (or the error given);
// `rejectPendingReview` rejects a transfer review waiting inside it.
const modal = { open: false, cancel: null, rejectPendingReview: null };

function busyError() {
  return Object.assign(new Error('Finish the current wallet request first.'), { code: -32002 });
}

function showPopover(visible) {
  return Promise.resolve().then(() => invokeShell('wallet_visible', { visible }));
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

// Runs one dialog: shows the popover around `body`, and settles once, by the body's resolve or
// reject, the time limit, a cancel from outside or a popover that cannot be shown. The body also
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
      emptyCard();
      showPopover(false).catch(() => {});
      settle();
    };
    const cancel = (error = cancelledError()) => finish(() => reject(error));
    const timer = setTimeout(cancel, limitMs);
    modal.cancel = cancel;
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
    // A body that ended the dialog at once leaves the popover hidden.
    if (!finished) {
      showPopover(true).catch(() => cancel());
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
