import { checksumAddress } from 'viem';

const ADDRESS_PATTERN = /^0x[0-9a-fA-F]{40}$/;
const HEX_DATA_PATTERN = /^0x(?:[0-9a-fA-F]{2})*$/;
const QUANTITY_PATTERN = /^0[xX][0-9a-fA-F]+$/;
const QUANTITY_LIMIT = 2n ** 256n;
const TOO_LARGE = 'Transaction quantity is too large.';
const TRANSACTION_FIELDS = new Set(['from', 'to', 'value', 'data', 'gas', 'chainId']);

export function isPlainObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// Mixed case is accepted only as the exact EIP-55 form, so a mistyped letter in a checksummed
// address is caught instead of silently lowered.
export function requireAddress(value) {
  if (
    typeof value !== 'string' ||
    !ADDRESS_PATTERN.test(value) ||
    (value !== value.toLowerCase() && value !== checksumAddress(value))
  ) {
    throw new Error('Invalid wallet address.');
  }
  return value;
}

export function requireHexData(value) {
  if (typeof value !== 'string' || !HEX_DATA_PATTERN.test(value)) {
    throw new Error('Invalid hex data.');
  }
  return value;
}

export function requireQuantity(value) {
  if (typeof value !== 'string' || !QUANTITY_PATTERN.test(value)) {
    throw new Error('Invalid transaction quantity.');
  }
  const quantity = BigInt(value);
  if (quantity >= QUANTITY_LIMIT) {
    throw new Error(TOO_LARGE);
  }
  return quantity;
}

// A quantity that must also be a safe integer, as a nonce is.
export function requireSafeQuantity(value) {
  const quantity = requireQuantity(value);
  if (quantity > BigInt(Number.MAX_SAFE_INTEGER)) {
    throw new Error(TOO_LARGE);
  }
  return Number(quantity);
}

export function requireAccountMatch(value, account) {
  requireAddress(value);
  if (value.toLowerCase() !== account.address.toLowerCase()) {
    throw new Error('Wallet account does not match this request.');
  }
  return value;
}

// The fields the wallet fills in itself (nonce, fees, type) are refused rather than ignored, so a
// page can never believe it chose them.
export function parseTransactionRequest(tx, account, chainId) {
  if (!isPlainObject(tx)) {
    throw new Error('Invalid transaction.');
  }
  if (!Object.keys(tx).every((key) => TRANSACTION_FIELDS.has(key))) {
    throw new Error('Unsupported transaction fields.');
  }
  requireAccountMatch(tx.from, account);
  if (Object.hasOwn(tx, 'chainId') && requireQuantity(tx.chainId) !== BigInt(chainId)) {
    throw new Error('Transaction chain does not match the wallet.');
  }
  const request = {
    to: requireAddress(tx.to),
    value: Object.hasOwn(tx, 'value') ? requireQuantity(tx.value) : 0n,
    data: Object.hasOwn(tx, 'data') ? requireHexData(tx.data) : '0x',
  };
  if (Object.hasOwn(tx, 'gas')) {
    request.gas = requireQuantity(tx.gas);
  }
  return request;
}
