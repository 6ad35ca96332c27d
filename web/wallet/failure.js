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

// A failed chain read as the market page sees it: the node's own code and message when the node
// answered with an error, else the client's short message without a code. The client's full
// message is never passed on, as it repeats the endpoint and the request body.
export function chainReadError(error) {
  for (let cause = error; cause instanceof Error; cause = cause.cause) {
    if (cause.name === 'RpcRequestError' && typeof cause.code === 'number') {
      return providerError(cause.code, cause.details);
    }
  }
  return new Error(error?.shortMessage ?? error?.message ?? 'The local wallet could not complete this request.');
}

// Awaits a chain read, giving its failure the form above.
export async function fromChain(read) {
  try {
    return await read;
  } catch (error) {
    throw chainReadError(error);
  }
}
