// Failures inside the page are Errors whose message is the text the user sees, with the provider
// code (EIP-1193) where there is one. These helpers build them and turn any thrown value into the
// {code, message} record that answers a request.

const FALLBACK_CODE = -32000;
const FALLBACK_MESSAGE = 'The local wallet could not complete this request.';

export function providerError(code, message) {
  return Object.assign(new Error(message), { code });
}

// The same pair as the native side's cancel error.
export function cancelledError() {
  return providerError(4001, 'Wallet request cancelled.');
}

export function staleRequestError() {
  return providerError(4001, 'Wallet session changed or expired. Try again.');
}

export function inactivePageError() {
  return providerError(4001, 'Open kivo.stall to continue.');
}

// A native command's refusal arrives as a plain {code, message} object: its code is kept and its
// text replaced, so native wording never reaches the market page.
export function failureRecord(thrown) {
  const code =
    typeof thrown === 'object' && thrown !== null && typeof thrown.code === 'number' ? thrown.code : FALLBACK_CODE;
  const message = thrown instanceof Error ? thrown.message : FALLBACK_MESSAGE;
  return { code, message };
}

// The JSON-RPC client's failure as the market page should see it. When the endpoint itself
// answered with an error, that error's code and message pass through unchanged; a failure of the
// transport (unreachable, timed out, not JSON) keeps the client's short message and has no code.
// The client's full message is not used: it repeats the endpoint URL and the request body.
export function endpointError(error) {
  for (let cause = error; cause instanceof Error; cause = cause.cause) {
    if (cause.name === 'RpcRequestError' && typeof cause.code === 'number') {
      return providerError(cause.code, cause.details);
    }
  }
  return new Error(error?.shortMessage ?? error?.message ?? FALLBACK_MESSAGE);
}
