import { showBackdrop } from './modal.js';
import { openPane } from './pane.js';

// What the page shows when it cannot start: no action, and no way to close it, since nothing on the
// page can work until it is loaded again.
export function showUnavailablePane() {
  openPane('Wallet unavailable', 'Unlock your system credential store, then reopen kivo.stall.');
  document.getElementById('close').hidden = true;
  showBackdrop();
}
