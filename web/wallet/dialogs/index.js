// The wallet page's dialogs. The page object given to `openWalletDialog` and `ApprovalDialog`
// offers `knownEpoch`, `walletConnected`, `refreshContext()`, `unlockAccount(secret)`, `lock()`
// (disconnects and reports it), `forgetAccount()` (after the secret was removed), its `vault` (the
// page's one WalletVault) and its `handler` (the WalletRequestHandler, for the transfer form).
export { ApprovalDialog, splitDetailPages } from './approval.js';
export { closeOpenDialog, installDialogHandlers, runModal } from './modal.js';
export { addPlate, openPane, showError } from './pane.js';
export { showUnavailablePane } from './unavailable.js';
export { openWalletDialog } from './wallet-dialog.js';
