// A failure of a wallet request with its provider code: the user-facing text and the code.
export function providerError(code, message) {
  return Object.assign(new Error(message), { code });
}

// The answer when a transaction may or may not have reached the chain: the user must look the
// hash up before anything is sent again.
export function unresolvedError(hash) {
  return providerError(
    -32003,
    `Transaction outcome is unresolved. Check ${hash} on this network before retrying. Do not submit a replacement until this hash is reconciled.`,
  );
}
