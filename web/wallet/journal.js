import { keccak256, stringToBytes } from 'viem';
import { createSerialQueue } from './serial-queue.js';
import * as pageStorage from './storage.js';
import { recoveryReview } from './reviews.js';
import {
  broadcastSigned,
  estimateFees,
  quantity,
  readTransactionCount,
  signTransactionFields,
  unresolvedError,
} from './transactions.js';
import { isPlainObject, requireAddress, requireHexData, requireQuantity } from './validators.js';

export { unresolvedError };

// The broadcast journal: one recovery record per chain and account, written before a transaction
// is broadcast and kept until the market page acknowledges its hash. It keeps nothing in memory;
// the stored record is the state, so a crash at any point leaves either the earlier record or the
// new one, never a send without a record.

const BROADCAST_PREFIX = 'kivostall.broadcast.v1.';
const HASH_LENGTH = 66;
const MAX_DATA_LENGTH = 65_538;
const CANCELLATION_GAS = 21_000n;

const INVALID_RECEIPT = 'Invalid broadcast receipt.';
const INVALID_TRANSACTION = 'Invalid recovery transaction.';
const UNREADABLE =
  'Pending transaction storage could not be read. Do not resubmit until the previous transaction is reconciled.';
const NO_UNSIGNED_RECORD =
  'This older transaction has no unsigned recovery record. Recheck its hash and account history.';
const NONCE_INCLUDED = 'This nonce is already included. Recheck the canonical receipt; do not retry or cancel it.';
const NO_CANCELLATION_FEES = 'Could not estimate cancellation fees.';
const NOT_REPRODUCED = 'Recovery record does not reproduce the original hash. Nothing was submitted.';

export function broadcastKey(chainId, address) {
  return `${BROADCAST_PREFIX}${chainId}.${address.toLowerCase()}`;
}

function invalid(message) {
  throw new Error(message);
}

function requireHash(value) {
  if (requireHexData(value).length !== HASH_LENGTH) {
    invalid(INVALID_RECEIPT);
  }
}

// The members of a record in their stored order; anything else a value carries is left behind.
function receiptMembers(value) {
  const receipt = {
    hash: value.hash,
    intent: value.intent,
    nonce: value.nonce,
    gas: value.gas,
    maxFeePerGas: value.maxFeePerGas,
    maxPriorityFeePerGas: value.maxPriorityFeePerGas,
  };
  if (Object.hasOwn(value, 'transaction')) {
    const { to, value: amount, data } = value.transaction;
    receipt.transaction = { to, value: amount, data };
  }
  return receipt;
}

// The rules of the members that describe the transaction itself: what signing commits to, so that
// a request can test them before anything is signed.
function checkRecordedNonce(value) {
  if (!Number.isSafeInteger(value.nonce) || value.nonce < 0) {
    invalid(INVALID_RECEIPT);
  }
}

function checkRecordedSpending(value) {
  if (requireQuantity(value.gas) === 0n) {
    invalid(INVALID_RECEIPT);
  }
  const priorityFee = requireQuantity(value.maxPriorityFeePerGas);
  if (priorityFee > requireQuantity(value.maxFeePerGas)) {
    invalid(INVALID_RECEIPT);
  }
  if (Object.hasOwn(value, 'transaction')) {
    const transaction = value.transaction;
    if (!isPlainObject(transaction)) {
      invalid(INVALID_TRANSACTION);
    }
    if (requireHexData(transaction.data).length > MAX_DATA_LENGTH) {
      invalid(INVALID_TRANSACTION);
    }
    requireQuantity(transaction.value);
    requireAddress(transaction.to);
  }
}

// Every record read back, every record about to be written and every receipt the market page
// hands in passes here. Texts are kept as they are: the hash is compared ignoring case where it
// matters, and a record written again must be the one that was read.
export function checkReceipt(value) {
  if (!isPlainObject(value)) {
    invalid(INVALID_RECEIPT);
  }
  checkRecordedNonce(value);
  requireHash(value.hash);
  requireHash(value.intent);
  checkRecordedSpending(value);
  return receiptMembers(value);
}

// The record of a transaction of these fields once it is signed to `hash`.
export function receiptFor(fields, { hash, intent }) {
  return {
    hash,
    intent,
    nonce: fields.nonce,
    gas: quantity(fields.gas),
    maxFeePerGas: quantity(fields.maxFeePerGas),
    maxPriorityFeePerGas: quantity(fields.maxPriorityFeePerGas),
    transaction: { to: fields.to, value: quantity(fields.value), data: fields.data },
  };
}

// A transaction whose record the receipt check would refuse must never be signed: once sent, its
// record would lock the account's every later send. The fields come from the chain's estimates
// (the request's own were checked on entry), so the refusal is `failure`, the estimate's error.
export function requireRecordable(fields, failure) {
  try {
    const record = receiptFor(fields, {});
    checkRecordedNonce(record);
    checkRecordedSpending(record);
  } catch {
    throw new Error(failure);
  }
}

// What the user asked for, independent of the letter case of its texts, so that the same request
// sent again is recognised.
export function intentHash({ chainId, from, to, value, data, gas }) {
  const intent = {
    chainId: Number(chainId),
    from: from.toLowerCase(),
    to: to.toLowerCase(),
    value: value.toString(),
    data: data.toLowerCase(),
  };
  if (gas !== undefined) {
    intent.gas = gas.toString();
  }
  return keccak256(stringToBytes(JSON.stringify(intent)));
}

function cancellationIntent(hash) {
  return keccak256(stringToBytes(`cancel:${hash}`));
}

// A node takes a replacement at the same nonce only when both fees rise by at least an eighth.
export function replacementFee(estimate, previous) {
  const raised = (previous * 9n) / 8n + 1n;
  return estimate > raised ? estimate : raised;
}

export function createBroadcastJournal(storage = pageStorage) {
  const journalQueue = createSerialQueue();

  async function readReceipt(chainId, address) {
    const text = await storage.storageGet(broadcastKey(chainId, address));
    if (text === null) {
      return null;
    }
    try {
      return checkReceipt(JSON.parse(text));
    } catch {
      throw new Error(UNREADABLE);
    }
  }

  async function writeReceipt(chainId, address, receipt) {
    requireAddress(address);
    const text = JSON.stringify(checkReceipt(receipt));
    return journalQueue(() => storage.storageSet(broadcastKey(chainId, address), text));
  }

  function clearReceipt(chainId, address) {
    return journalQueue(() => storage.storageDelete(broadcastKey(chainId, address)));
  }

  // A damaged record is never removed this way: only a record that names this very hash goes.
  function acknowledgeReceipt(chainId, address, hash, test) {
    return journalQueue(async () => {
      const stored = await readReceipt(chainId, address);
      await test();
      if (stored !== null && stored.hash.toLowerCase() === hash.toLowerCase()) {
        await storage.storageDelete(broadcastKey(chainId, address));
      }
    });
  }

  return { readReceipt, writeReceipt, clearReceipt, acknowledgeReceipt };
}

export const { readReceipt, writeReceipt, clearReceipt, acknowledgeReceipt } = createBroadcastJournal();

// Retries the recorded transaction byte for byte, or cancels it with a self-transfer at its nonce.
// Either way the record of what is about to be sent is stored first, and nothing at a new nonce is
// ever signed: the chain can take at most one transaction of this nonce.
export async function recoverTransaction({
  chain,
  account,
  receipt,
  action,
  reviewStep,
  test,
  stored,
  clients,
  journal,
}) {
  let recovering = receipt;
  if (!recovering.transaction) {
    if (
      action !== 'cancel' ||
      stored === null ||
      stored.transaction ||
      stored.hash.toLowerCase() !== recovering.hash.toLowerCase()
    ) {
      throw new Error(NO_UNSIGNED_RECORD);
    }
    recovering = stored;
  }
  const address = account.address;
  const exact = {
    chainId: chain.id,
    nonce: recovering.nonce,
    to: recovering.transaction?.to ?? address,
    value: BigInt(recovering.transaction?.value ?? 0),
    data: recovering.transaction?.data ?? '0x',
    gas: BigInt(recovering.gas),
    maxFeePerGas: BigInt(recovering.maxFeePerGas),
    maxPriorityFeePerGas: BigInt(recovering.maxPriorityFeePerGas),
  };

  const usedCount = await readTransactionCount(clients.read, address, 'latest');
  await test();
  if (usedCount > recovering.nonce) {
    throw new Error(NONCE_INCLUDED);
  }

  let cancellation = null;
  if (action === 'cancel') {
    const estimate = await estimateFees(clients.read, NO_CANCELLATION_FEES);
    cancellation = {
      ...exact,
      to: address,
      value: 0n,
      data: '0x',
      gas: CANCELLATION_GAS,
      maxFeePerGas: replacementFee(estimate.maxFeePerGas, exact.maxFeePerGas),
      maxPriorityFeePerGas: replacementFee(estimate.maxPriorityFeePerGas, exact.maxPriorityFeePerGas),
    };
    requireRecordable(cancellation, NO_CANCELLATION_FEES);
  }
  await reviewStep(recoveryReview(chain, address, recovering, action, cancellation ?? exact));

  let signed;
  if (recovering.transaction) {
    const reproduced = await signTransactionFields(account, exact);
    await test();
    if (reproduced.hash.toLowerCase() !== recovering.hash.toLowerCase()) {
      throw new Error(NOT_REPRODUCED);
    }
    signed = cancellation ? await signTransactionFields(account, cancellation) : reproduced;
  } else {
    signed = await signTransactionFields(account, cancellation);
  }
  await test();

  const record = cancellation
    ? receiptFor(cancellation, { hash: signed.hash, intent: cancellationIntent(recovering.hash) })
    : recovering;
  await writeBeforeSending({ journal, chain, address, record, earlier: stored, test });
  await broadcastSigned(clients.broadcast, signed);
  await test();
  return signed.hash;
}

// Stores the record of a transaction about to be sent, then makes sure the request still stands.
// A request that turned stale sends nothing and puts the journal back as it found it.
export async function writeBeforeSending({ journal, chain, address, record, earlier, test }) {
  await journal.writeReceipt(chain.id, address, record);
  try {
    await test();
  } catch (error) {
    // The staleness is the answer; should the rollback fail too, the new record stays behind, and
    // the next send of this account reconciles it with the chain like any other record.
    await (earlier ? journal.writeReceipt(chain.id, address, earlier) : journal.clearReceipt(chain.id, address)).catch(
      () => undefined,
    );
    throw error;
  }
}
