import { formatEther, keccak256, toHex } from 'viem';
import { endpointError, providerError } from './errors.js';
import { requireQuantity, requireSafeQuantity } from './validators.js';

// The answer when a transaction may or may not have reached the chain: the user must look the
// hash up before anything is sent again.
export function unresolvedError(hash) {
  return providerError(
    -32003,
    `Transaction outcome is unresolved. Check ${hash} on this network before retrying. Do not submit a replacement until this hash is reconciled.`,
  );
}

// An amount as the reviews show it: ether without trailing zeros ("0", "0.5", "1.25 ETH").
export function ethAmount(wei) {
  return `${formatEther(wei)} ETH`;
}

// A quantity as the recovery record stores it: "0x" and hexadecimal digits without leading zeros.
export function quantity(amount) {
  return toHex(amount);
}

// Signs the EIP-1559 transaction of these fields and gives the signed bytes with their hash, the
// transaction's identity on the chain.
export async function signTransactionFields(account, fields) {
  const serialized = await account.signTransaction({ type: 'eip1559', ...fields });
  return { serialized, hash: keccak256(serialized) };
}

// One "eth_sendRawTransaction", never repeated. Whatever goes wrong the transaction may already be
// on its way, so every failure is the unresolved outcome of the hash computed here; an answer that
// names another hash is no confirmation either.
export async function broadcastSigned(client, { serialized, hash }) {
  let answered;
  try {
    answered = await client.request({ method: 'eth_sendRawTransaction', params: [serialized] });
  } catch {
    throw unresolvedError(hash);
  }
  if (typeof answered !== 'string' || answered.toLowerCase() !== hash.toLowerCase()) {
    throw unresolvedError(hash);
  }
}

// The chain's copy of a transaction as the raw JSON-RPC object, or null. A failed lookup counts
// as not found: what follows then asks the nonce, which decides without this answer.
export async function lookUpTransaction(client, hash) {
  try {
    return (await client.request({ method: 'eth_getTransactionByHash', params: [hash] })) ?? null;
  } catch {
    return null;
  }
}

// Awaits a chain read; a failure reaches the market page as the node's own error, never as the
// client's text with the endpoint and the request body.
export async function fromChain(read) {
  try {
    return await read;
  } catch (error) {
    throw endpointError(error);
  }
}

// A quantity the chain answers, checked before it is used: a malformed answer is refused with the
// validators' message, never with the engine's text of a conversion that failed.
export async function readQuantity(client, method, params) {
  return requireQuantity(await fromChain(client.request({ method, params })));
}

// The account's transaction count at a block, which becomes or bounds a nonce.
export async function readTransactionCount(client, address, blockTag) {
  const count = await fromChain(client.request({ method: 'eth_getTransactionCount', params: [address, blockTag] }));
  return requireSafeQuantity(count);
}

// The library's EIP-1559 estimate with both fees. The library reads the latest block and the
// priority fee itself and throws the engine's own errors on fields it cannot convert; those, like
// a missing fee, end the request with `missing`. A failure of the node or the transport (the
// library's own errors, which carry a short message) is the client's error.
export async function estimateFees(client, missing) {
  let fees;
  try {
    fees = await client.estimateFeesPerGas();
  } catch (error) {
    throw typeof error?.shortMessage === 'string' ? endpointError(error) : new Error(missing);
  }
  if (typeof fees?.maxFeePerGas !== 'bigint' || typeof fees.maxPriorityFeePerGas !== 'bigint') {
    throw new Error(missing);
  }
  return fees;
}
