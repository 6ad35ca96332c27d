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

// An endpoint's message is as long as the endpoint makes it, and the answer that carries it must
// fit the shell's argument limit: the market page gets its beginning.
const MAX_ENDPOINT_MESSAGE_LENGTH = 1_000;

function boundedMessage(text) {
  if (text.length <= MAX_ENDPOINT_MESSAGE_LENGTH) {
    return text;
  }
  const last = text.charCodeAt(MAX_ENDPOINT_MESSAGE_LENGTH - 1);
  const end = last >= 0xd800 && last <= 0xdbff ? MAX_ENDPOINT_MESSAGE_LENGTH - 1 : MAX_ENDPOINT_MESSAGE_LENGTH;
  return `${text.slice(0, end)}…`;
}

// The JSON-RPC client's failure as the market page should see it. When the endpoint itself
// answered with an error, that error's code and (bounded) message pass through; a failure of the
// transport (unreachable, timed out, not JSON) keeps the client's short message and has no code.
// The client's full message is not used: it repeats the endpoint URL and the request body.
export function endpointError(error) {
  for (let cause = error; cause instanceof Error; cause = cause.cause) {
    if (cause.name === 'RpcRequestError' && typeof cause.code === 'number') {
      return providerError(cause.code, boundedMessage(String(cause.details)));
    }
  }
  return new Error(boundedMessage(String(error?.shortMessage ?? error?.message ?? FALLBACK_MESSAGE)));
}
