import { cancelledError } from '../errors.js';

// Stands in for the page's dialogs until they land: every dialog ends at once as if the user
// had closed it, and the unavailable pane draws nothing.
export function installDialogHandlers() {}

export async function openWalletDialog() {
  throw cancelledError();
}

export async function ApprovalDialog() {
  throw cancelledError();
}

export function showUnavailablePane() {}

export function closeOpenDialog() {}
