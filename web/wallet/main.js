// Entry of the wallet page's module script "/wallet.js". The page's start-up builds on these
// modules; until it lands the entry only gathers them so that the bundle carries all of them.
export { createStorageClient, storageDelete, storageGet, storageSet } from './storage.js';
export { TypedDataValidator } from './typed-data.js';
export {
  isPlainObject,
  parseTransactionRequest,
  requireAccountMatch,
  requireAddress,
  requireHexData,
  requireQuantity,
} from './validators.js';
export { WalletVault } from './vault.js';
