import { hexToBigInt, toHex } from 'viem';
import { chainClients } from './chain-clients.js';
import { providerError } from './errors.js';
import * as pageJournal from './journal.js';
import {
  checkReceipt,
  intentHash,
  receiptFor,
  recoverTransaction,
  replacementFee,
  requireRecordable,
  unresolvedError,
  writeBeforeSending,
} from './journal.js';
import {
  messageReview,
  reconcileNonceReview,
  recoverReview,
  retryReview,
  startNewReview,
  transactionReview,
  typedDataReview,
} from './reviews.js';
import {
  broadcastSigned,
  estimateFees,
  lookUpTransaction,
  quantity,
  readQuantity,
  readTransactionCount,
  signTransactionFields,
} from './transactions.js';
import { TypedDataValidator } from './typed-data.js';
import {
  isPlainObject,
  parseTransactionRequest,
  requireAccountMatch,
  requireHexData,
  requireQuantity,
} from './validators.js';

// The bodies of the signing methods. Each runs alone (the request handler lets one signing request
// in at a time) with the unlocked account, and runs the request's stale-request test after every
// step that waited, so that nothing is signed or sent for a session that has since changed.

const MAX_DATA_LENGTH = 65_538;
const HASH_LENGTH = 66;
const BLOCK_HASH = /^0x[0-9a-fA-F]{64}$/;

const SESSION_CHANGED = 'Wallet session changed. Try again.';
const INVALID_ACKNOWLEDGEMENT = 'Invalid transaction acknowledgement.';
const INVALID_RECOVERY_REQUEST = 'Invalid transaction recovery request.';
const RECOVERY_CHAIN_MISMATCH = 'Recovery chain does not match the wallet.';
const INVALID_RECOVERY_ACTION = 'Invalid transaction recovery action.';
const NEWER_RECORD = 'A newer transaction needs reconciliation first.';
const DATA_TOO_LARGE = 'Transaction data is too large for safe recovery.';
const GAS_BELOW_ESTIMATE = 'Requested gas is below the transaction estimate.';
const NO_FEE_ESTIMATE = 'Could not estimate the network fee. Try again.';
const BALANCE_TOO_LOW = 'Add ETH on this network to cover the amount and network fee.';
const NOT_REPRODUCED = 'The recorded transaction could not be reproduced. Nothing was submitted.';
const NONCE_USED =
  'Previous transaction nonce was already used. Check account history and refresh before starting a new transaction.';

function sameText(left, right) {
  return left.toLowerCase() === right.toLowerCase();
}

function quantityEquals(text, expected) {
  try {
    return hexToBigInt(text) === BigInt(expected);
  } catch {
    return false;
  }
}

// The chain's copy of a recorded transaction must be the recorded one, sent by this account at the
// recorded nonce on this chain; anything else means the record cannot be trusted to decide.
function agreesWithRecord(found, stored, address, chainId) {
  return (
    typeof found.hash === 'string' &&
    found.hash.toLowerCase() === stored.hash.toLowerCase() &&
    typeof found.from === 'string' &&
    sameText(found.from, address) &&
    typeof found.nonce === 'string' &&
    quantityEquals(found.nonce, stored.nonce) &&
    (found.chainId === undefined || found.chainId === null || quantityEquals(found.chainId, chainId))
  );
}

function hasBlockHashForm(found) {
  return found.blockHash === null || (typeof found.blockHash === 'string' && BLOCK_HASH.test(found.blockHash));
}

async function personalSign({ params: [message, address], account, reviewStep, test }) {
  requireHexData(message);
  requireAccountMatch(address, account);
  await reviewStep(messageReview(message, address));
  const signature = await account.signMessage({ message: { raw: message } });
  await test();
  return signature;
}

async function signTypedData({ params: [address, typedData], account, chain, reviewStep, test }) {
  requireAccountMatch(address, account);
  const normalised = TypedDataValidator.validate(typedData, chain.id);
  await reviewStep(typedDataReview(normalised, address, chain));
  const signature = await account.signTypedData(normalised);
  await test();
  return signature;
}

async function sendTransaction({ params: [transaction], account, chain, clients, journal, reviewStep, test }) {
  const request = parseTransactionRequest(transaction, account, chain.id);
  if (request.data.length > MAX_DATA_LENGTH) {
    throw new Error(DATA_TOO_LARGE);
  }
  const address = account.address;
  const intent = intentHash({ chainId: chain.id, from: address, ...request });
  const send = (fields, { retryOf = null, earlier = null } = {}) =>
    signRecordSend({ account, chain, clients, journal, test, intent, fields, retryOf, earlier });

  const stored = await journal.readReceipt(chain.id, address);
  await test();
  let replaced = null;
  if (stored !== null) {
    const found = await lookUpTransaction(clients.read, stored.hash);
    await test();
    const sameIntent = sameText(stored.intent, intent);
    if (found !== null) {
      if (!agreesWithRecord(found, stored, address, chain.id) || !hasBlockHashForm(found)) {
        throw unresolvedError(stored.hash);
      }
      const pending = found.blockHash === null;
      if (sameIntent) {
        await reviewStep(recoverReview(chain, stored, pending));
        return stored.hash;
      }
      if (pending) {
        throw providerError(
          -32002,
          `Wait for pending transaction ${stored.hash} before submitting another transaction on this network.`,
        );
      }
      await reviewStep(startNewReview(chain, stored, address));
    } else {
      const usedCount = await readTransactionCount(clients.read, address, 'latest');
      await test();
      if (usedCount > stored.nonce) {
        await reviewStep(reconcileNonceReview(chain, stored, address));
        await journal.clearReceipt(chain.id, address);
        throw providerError(-32003, NONCE_USED);
      }
      if (sameIntent) {
        await reviewStep(retryReview(chain, stored, address, request));
        return send(
          {
            ...recordedFeeFields(stored),
            chainId: chain.id,
            to: request.to,
            value: request.value,
            data: request.data,
          },
          { retryOf: stored },
        );
      }
      replaced = stored;
    }
  }

  // No test between these reads: the review that follows starts with one.
  const estimate = await readQuantity(clients.read, 'eth_estimateGas', [
    { from: address, to: request.to, value: toHex(request.value), data: request.data },
  ]);
  if (request.gas !== undefined && request.gas < estimate) {
    throw new Error(GAS_BELOW_ESTIMATE);
  }
  const gas = request.gas ?? estimate + estimate / 5n;
  let { maxFeePerGas, maxPriorityFeePerGas } = await estimateFees(clients.read, NO_FEE_ESTIMATE);
  if (replaced !== null) {
    maxFeePerGas = replacementFee(maxFeePerGas, BigInt(replaced.maxFeePerGas));
    maxPriorityFeePerGas = replacementFee(maxPriorityFeePerGas, BigInt(replaced.maxPriorityFeePerGas));
  }
  const balance = await readQuantity(clients.read, 'eth_getBalance', [address, 'latest']);
  if (balance < request.value + gas * maxFeePerGas) {
    throw new Error(BALANCE_TOO_LOW);
  }
  const nonce = replaced !== null ? replaced.nonce : await readTransactionCount(clients.read, address, 'pending');
  const fields = {
    chainId: chain.id,
    to: request.to,
    value: request.value,
    data: request.data,
    gas,
    nonce,
    maxFeePerGas,
    maxPriorityFeePerGas,
  };
  requireRecordable(fields, NO_FEE_ESTIMATE);
  await reviewStep(transactionReview(chain, address, fields, replaced));
  return send(fields, { earlier: stored });
}

function recordedFeeFields(stored) {
  return {
    nonce: stored.nonce,
    gas: BigInt(stored.gas),
    maxFeePerGas: BigInt(stored.maxFeePerGas),
    maxPriorityFeePerGas: BigInt(stored.maxPriorityFeePerGas),
  };
}

// Signs, records, then broadcasts. A retry of a record must reproduce its hash and writes nothing;
// anything else is recorded before it can leave the page.
async function signRecordSend({ account, chain, clients, journal, test, intent, fields, retryOf, earlier }) {
  const signed = await signTransactionFields(account, fields);
  await test();
  if (retryOf !== null) {
    if (!sameText(signed.hash, retryOf.hash)) {
      throw new Error(NOT_REPRODUCED);
    }
  } else {
    const record = receiptFor(fields, { hash: signed.hash, intent });
    await writeBeforeSending({ journal, chain, address: account.address, record, earlier, test });
  }
  await broadcastSigned(clients.broadcast, signed);
  await test();
  return signed.hash;
}

async function transactionSaved({ params: [acknowledgement], account, chain, journal, test }) {
  if (!isPlainObject(acknowledgement)) {
    throw new Error(INVALID_ACKNOWLEDGEMENT);
  }
  requireHexData(acknowledgement.hash);
  requireAccountMatch(acknowledgement.account, account);
  if (acknowledgement.hash.length !== HASH_LENGTH || requireQuantity(acknowledgement.chainId) !== BigInt(chain.id)) {
    throw new Error(INVALID_ACKNOWLEDGEMENT);
  }
  await journal.acknowledgeReceipt(chain.id, account.address, acknowledgement.hash, test);
  return null;
}

function checkRecoveryParameter(parameter, account, chain) {
  if (!isPlainObject(parameter)) {
    throw new Error(INVALID_RECOVERY_REQUEST);
  }
  requireAccountMatch(parameter.account, account);
  if (requireQuantity(parameter.chainId) !== BigInt(chain.id)) {
    throw new Error(RECOVERY_CHAIN_MISMATCH);
  }
}

async function transactionJournal({ params: [parameter], account, chain, clients, journal, test }) {
  checkRecoveryParameter(parameter, account, chain);
  const address = account.address;
  const stored = await journal.readReceipt(chain.id, address);
  await test();
  if (stored === null || stored.transaction) {
    return stored;
  }
  // A record from before records carried their transaction: the chain's copy fills it in.
  const found = await lookUpTransaction(clients.read, stored.hash);
  await test();
  if (found === null) {
    return stored;
  }
  if (!agreesWithRecord(found, stored, address, chain.id) || typeof found.to !== 'string') {
    throw unresolvedError(stored.hash);
  }
  // A copy whose value or input cannot be read leaves the record as unresolved as a copy that
  // disagrees with it.
  try {
    return checkReceipt({
      ...stored,
      transaction: { to: found.to, value: quantity(requireQuantity(found.value)), data: found.input },
    });
  } catch {
    throw unresolvedError(stored.hash);
  }
}

async function recoverTransactionMethod({ params: [parameter], account, chain, clients, journal, reviewStep, test }) {
  checkRecoveryParameter(parameter, account, chain);
  const stored = await journal.readReceipt(chain.id, account.address);
  await test();
  const receipt = checkReceipt(parameter.broadcast);
  if (parameter.action !== 'retry' && parameter.action !== 'cancel') {
    throw new Error(INVALID_RECOVERY_ACTION);
  }
  if (stored !== null && !sameText(stored.hash, receipt.hash)) {
    throw new Error(NEWER_RECORD);
  }
  return recoverTransaction({
    chain,
    account,
    receipt,
    action: parameter.action,
    reviewStep,
    test,
    stored,
    clients,
    journal,
  });
}

const BODIES = {
  personal_sign: personalSign,
  eth_signTypedData_v4: signTypedData,
  eth_signTypedData: signTypedData,
  eth_sendTransaction: sendTransaction,
  kivo_transactionSaved: transactionSaved,
  kivo_transactionJournal: transactionJournal,
  kivo_recoverTransaction: recoverTransactionMethod,
};

/**
 * Runs one signing method after the request handler's entry steps.
 *   review(reviewRequest)  the dialog; resolves on approval, rejects with the cancel error
 *   test()                 the request's stale-request test
 *   currentAccount()       the host's account now (the account or null); default: unchanged
 *   selectedChainId()      the handler's selected chain id now; default: unchanged
 *   journal, clients       the broadcast journal and the chain clients; default: the page's own
 */
export async function runSigningMethod({
  method,
  params,
  account,
  chain,
  review,
  test,
  currentAccount = async () => account,
  selectedChainId = () => chain.id,
  journal = pageJournal,
  clients = chainClients(chain),
}) {
  // The review step shared by every body: the dialog, then a check that the session the user
  // approved in is still the one this request started in.
  async function reviewStep(reviewRequest) {
    await test();
    await review(reviewRequest);
    const now = await currentAccount();
    await test();
    if (now === null || !sameText(now.address, account.address) || selectedChainId() !== chain.id) {
      throw providerError(4001, SESSION_CHANGED);
    }
  }
  const body = BODIES[method];
  if (body === undefined) {
    throw providerError(4200, `Unsupported wallet method: ${method}`);
  }
  return body({ params, account, chain, clients, journal, reviewStep, test });
}
