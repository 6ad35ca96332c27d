import { hexToBytes } from 'viem';
import { ethAmount } from './transactions.js';

// What the user is shown before anything is signed: the title, rows and detail of each review of
// the signing methods and of transaction recovery.

// Characters that draw nothing or move text around: a message holding one is shown as its bytes,
// so that what the user reads is never a disguised version of what is signed. Line feeds are the
// one exception, as plain-text messages commonly have them.
const HIDDEN_IN_MESSAGE = /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}\p{Default_Ignorable_Code_Point}]/u;
const HIDDEN_IN_TYPED_DATA = /[\p{Cf}\p{Zl}\p{Zp}\p{Default_Ignorable_Code_Point}]/gu;

function sameBytes(left, right) {
  return left.length === right.length && left.every((byte, index) => byte === right[index]);
}

// The message as text when it is UTF-8 that reads back exactly, else null (show the hex).
export function shownMessageText(hexMessage) {
  const bytes = hexToBytes(hexMessage);
  // The byte-order mark is kept, so that a message starting with one is not shown as plain text.
  const text = new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes);
  if (!sameBytes(new TextEncoder().encode(text), bytes) || HIDDEN_IN_MESSAGE.test(text.replaceAll('\n', ''))) {
    return null;
  }
  return text;
}

export function messageReview(hexMessage, address) {
  const text = shownMessageText(hexMessage);
  return {
    title: 'SIGN MESSAGE',
    rows: [{ label: 'ACCOUNT', value: address }],
    detail: text === null ? hexMessage : `${text}\n\nRaw message bytes\n${hexMessage}`,
  };
}

function escapeCodeUnits(text) {
  return Array.from({ length: text.length }, (_, index) => `\\u${text.charCodeAt(index).toString(16).padStart(4, '0')}`).join('');
}

// The typed data exactly as it will be signed, with every invisible character spelled out.
export function typedDataDetail(typedData) {
  return JSON.stringify(typedData, null, 2).replace(HIDDEN_IN_TYPED_DATA, escapeCodeUnits);
}

export function typedDataReview(typedData, address, chain) {
  return {
    title: 'SIGN REQUEST',
    rows: [
      { label: 'NETWORK', value: Object.hasOwn(typedData.domain, 'chainId') ? chain.name : 'Not bound to a network' },
      { label: 'ACCOUNT', value: address },
      { label: 'TYPE', value: typedData.primaryType },
    ],
    detail: typedDataDetail(typedData),
  };
}

function contractData(data) {
  return `Contract data\n${data}`;
}

export function recoverReview(chain, stored, pending) {
  return {
    title: 'RECOVER TRANSACTION',
    rows: [
      { label: 'NETWORK', value: chain.name },
      { label: 'TRANSACTION HASH', value: stored.hash },
      { label: 'STATUS', value: pending ? 'PENDING' : 'INCLUDED' },
    ],
    detail:
      'This request matches a previous transaction whose response was interrupted. Continue to return its existing hash. No new transaction will be signed.',
  };
}

export function startNewReview(chain, stored, address) {
  return {
    title: 'START NEW TRANSACTION',
    rows: [
      { label: 'PREVIOUS INCLUDED HASH', value: stored.hash },
      { label: 'NETWORK', value: chain.name },
      { label: 'FROM', value: address },
    ],
    detail:
      'A previous transaction was included, but the page did not acknowledge saving its result. This request has different transaction data, which may be a refreshed deadline for the same purchase. Continuing starts a NEW transaction and can charge you again. Cancel and check the previous hash if you intended to recover that purchase.',
  };
}

export function reconcileNonceReview(chain, stored, address) {
  return {
    title: 'RECONCILE USED NONCE',
    rows: [
      { label: 'NETWORK', value: chain.name },
      { label: 'ACCOUNT', value: address },
      { label: 'LAST ATTEMPT HASH', value: stored.hash },
      { label: 'USED NONCE', value: String(stored.nonce) },
    ],
    detail:
      'The network reports this nonce was already used, but does not identify this attempted hash. An earlier attempt may have won. This does NOT confirm the current request. Continue only to clear its recovery record; nothing will be signed. Check account history and refresh first. A later new transaction can charge you again.',
  };
}

export function retryReview(chain, stored, address, request) {
  return {
    title: 'RETRY TRANSACTION',
    rows: [
      { label: 'NETWORK', value: chain.name },
      { label: 'FROM', value: address },
      { label: 'TO', value: request.to },
      { label: 'AMOUNT', value: ethAmount(request.value) },
      { label: 'MAX NETWORK FEE', value: ethAmount(BigInt(stored.gas) * BigInt(stored.maxFeePerGas)) },
      { label: 'ORIGINAL NONCE', value: String(stored.nonce) },
      { label: 'TRANSACTION HASH', value: stored.hash },
    ],
    detail: `The network has not returned this transaction. Retry only its exact original bytes and nonce. This cannot create a second transaction.\n\n${contractData(request.data)}`,
  };
}

// The review of a new transaction, or of a replacement of the recorded one at its nonce.
export function transactionReview(chain, address, fields, replaced) {
  const review = {
    title: replaced ? 'REPLACE UNCONFIRMED TRANSACTION' : 'CONFIRM TRANSACTION',
    rows: [
      { label: 'NETWORK', value: chain.name },
      { label: 'FROM', value: address },
      { label: 'TO', value: fields.to },
      { label: 'AMOUNT', value: ethAmount(fields.value) },
      { label: 'MAX NETWORK FEE', value: ethAmount(fields.gas * fields.maxFeePerGas) },
    ],
  };
  if (replaced) {
    review.rows.push(
      { label: 'PREVIOUS ATTEMPT HASH', value: replaced.hash },
      { label: 'SAME NONCE', value: String(fields.nonce) },
    );
    review.detail = `Replace the previous unconfirmed attempt with these newly reviewed fields and fees at its SAME nonce. Only one attempt can execute; the original may still win the race. This is not confirmation or cancellation of the original transaction.\n\n${contractData(fields.data)}`;
  } else if (fields.data !== '0x') {
    review.detail = contractData(fields.data);
  }
  return review;
}

export function recoveryReview(chain, address, receipt, action, shown) {
  const cancelling = action === 'cancel';
  return {
    title: cancelling ? 'CANCEL PENDING TRANSACTION' : 'RETRY EXACT TRANSACTION',
    rows: [
      { label: 'NETWORK', value: chain.name },
      { label: 'ACCOUNT', value: address },
      { label: 'ORIGINAL HASH', value: receipt.hash },
      { label: 'SAME NONCE', value: String(receipt.nonce) },
      { label: 'TO', value: shown.to },
      { label: 'AMOUNT', value: ethAmount(shown.value) },
      { label: 'MAX NETWORK FEE', value: ethAmount(shown.gas * shown.maxFeePerGas) },
    ],
    detail: cancelling
      ? 'Submit a zero-value self-transfer at the SAME nonce with higher fees. Cancellation is NOT guaranteed: the original may win. Only one can execute. Recheck the confirmed result before starting another purchase.'
      : `Retry the exact original fields, fees and nonce. No new nonce is permitted. An expired contract deadline may revert and still consume gas.\n\n${contractData(shown.data)}`,
  };
}
