/* global KIVO_MARKET_HOST */
// The market site's host, written in by the build. Read only when a review opens, so the module also
// loads in a bundle built without it (the Node tests of the other modules).
export function marketHost() {
  return KIVO_MARKET_HOST;
}
