// A failure of a wallet request: the user-facing text, and the provider code when there is one
// (the page answers -32000 for an Error without a code).
export function walletFailure(message, code) {
  const error = new Error(message);
  if (code !== undefined) {
    error.code = code;
  }
  return error;
}

// The answer when a transaction may or may not have reached the chain: the user must look the
// hash up before anything is sent again.
export function unresolvedError(hash) {
  return walletFailure(
    `Transaction outcome is unresolved. Check ${hash} on this network before retrying. Do not submit a replacement until this hash is reconciled.`,
    -32003,
  );
}
