import { decodeFunctionData, encodeFunctionData, keccak256, parseAbi, parseEther } from 'viem';
import { cancelledError } from './errors.js';
import { parseTransactionRequest } from './validators.js';

// Buying and opening sealed packs on an approved market pass without a dialog, but only while the
// chain runs the approved code, the amounts and fees are bounded and the session is unchanged. A
// sale asks first; everything else gets the ordinary review.

export const marketAbi = parseAbi([
  'function openSealed(uint256 dropId,uint8 count,uint256 minBonusReserve,uint256 minOpeningProceeds,uint256 deadline) payable returns (uint256)',
  'function buySealed(uint256 dropId,uint8 count,uint256 maxEthIn,uint256 deadline) payable',
  'function buyAndOpen(uint256 dropId,uint8 count,uint256 maxEthIn,uint256 minBonusReserve,uint256 deadline) payable returns (uint256)',
  'function sellSealed(uint256 dropId,uint8 count,uint256 minProceeds,uint256 deadline,address recipient)',
  'function sell(uint256 cardId,uint256 minEthOut,uint256 maxTokenIn,uint256 deadline,address recipient)',
]);

export const entropyFeeAbi = parseAbi(['function fee() view returns (uint256)']);

// Bounds both the network fee of an automatic approval and the entropy contract's fee (0.001 ETH).
export const tradeFeeCeiling = 10n ** 15n;

export const APPROVALS_UNVERIFIED = 'Contract approvals could not be verified. Refresh the market and try again.';
export const TRADE_UNVERIFIED = 'This trade could not be verified. Refresh the market and try again.';

const CHAIN_ID = 4663;
const CONFIRM_TITLE = 'CONFIRM TRANSACTION';
const DEADLINE_WINDOW_SECONDS = 300n;
const MAX_COUNT = 10n;
const FEE_TEXT = /^\d+(?:\.\d+)? ETH$/;
const NO_APPROVALS = Object.freeze({ revision: 0, expiresAt: 0, runtimes: Object.freeze([]) });
const PURCHASES = new Set(['openSealed', 'buySealed', 'buyAndOpen']);

const sameAddress = (a, b) => typeof a === 'string' && typeof b === 'string' && a.toLowerCase() === b.toLowerCase();
const marketRuntime = (runtimes, to) =>
  Array.isArray(runtimes) ? runtimes.find((runtime) => sameAddress(runtime?.market, to)) : undefined;

// The contract approvals of the native service, checked for the fields the guard relies on.
export async function fetchApprovals(invoke, nowMs = Date.now()) {
  const answer = await invoke('wallet_contracts');
  if (
    answer === null ||
    typeof answer !== 'object' ||
    !Number.isSafeInteger(answer.revision) ||
    answer.revision < 1 ||
    !(typeof answer.expiresAt === 'number' && answer.expiresAt * 1000 > nowMs) ||
    !Array.isArray(answer.runtimes)
  ) {
    throw new Error(APPROVALS_UNVERIFIED);
  }
  return answer;
}

function classifyCall(functionName, args, nowMs) {
  const now = BigInt(Math.floor(nowMs / 1000));
  const inWindow = (deadline) => deadline >= now && deadline <= now + DEADLINE_WINDOW_SECONDS;
  const goodCount = (count) => BigInt(count) >= 1n && BigInt(count) <= MAX_COUNT;
  switch (functionName) {
    case 'openSealed': {
      const [dropId, count, , minOpeningProceeds, deadline] = args;
      return dropId !== 0n && goodCount(count) && minOpeningProceeds !== 0n && inWindow(deadline)
        ? { kind: 'open' }
        : { kind: 'invalid' };
    }
    case 'buySealed':
    case 'buyAndOpen': {
      const [dropId, count, maxEthIn] = args;
      const deadline = args[functionName === 'buySealed' ? 3 : 4];
      return dropId !== 0n && goodCount(count) && maxEthIn !== 0n && inWindow(deadline)
        ? { kind: 'buy' }
        : { kind: 'invalid' };
    }
    case 'sellSealed':
      return { kind: 'sell', count: Number(args[1]) };
    default:
      return { kind: 'sell', count: 1 };
  }
}

/**
 * How a transaction from the market page is approved: "open" or "buy" (automatic when every check
 * holds), "sell" (with `count`), "other" (ordinary review) or "invalid" (refused). Never throws.
 */
export function classifyTrade(transaction, address, runtimes, nowMs = Date.now()) {
  let request;
  let call;
  try {
    request = parseTransactionRequest(transaction, { address }, CHAIN_ID);
    // Hex digits in either case are the same calldata; the decoder only matches lower-case selectors.
    call = decodeFunctionData({ abi: marketAbi, data: request.data.toLowerCase() });
  } catch {
    return { kind: 'other' };
  }
  const purchase = PURCHASES.has(call.functionName);
  try {
    if (!marketRuntime(runtimes, request.to)) {
      return { kind: purchase ? 'invalid' : 'other' };
    }
  } catch {
    return { kind: 'other' };
  }
  // Extra bytes after the arguments, or any encoding but the canonical one, make a trade invalid;
  // so does an argument that cannot be encoded again (a value too wide for its type).
  try {
    const canonical = encodeFunctionData({ abi: marketAbi, functionName: call.functionName, args: call.args });
    if (canonical.toLowerCase() !== request.data.toLowerCase()) {
      return { kind: 'invalid' };
    }
  } catch {
    return { kind: 'invalid' };
  }
  try {
    return classifyCall(call.functionName, call.args, nowMs);
  } catch {
    return { kind: 'other' };
  }
}

// Whether a contract's code on the chain hashes to its approved hash; a match is remembered under
// "address:hash" so the code is read once per approvals revision.
async function codeMatches(client, verified, runtime, address) {
  if (typeof address !== 'string') {
    return false;
  }
  const lower = address.toLowerCase();
  const approved = runtime.codeHashes?.[lower];
  if (typeof approved !== 'string') {
    return false;
  }
  const key = `${lower}:${approved}`;
  if (verified.has(key)) {
    return true;
  }
  const code = await client.getCode({ address });
  if (!code || code === '0x' || keccak256(code).toLowerCase() !== approved.toLowerCase()) {
    return false;
  }
  verified.add(key);
  return true;
}

async function approvedWithoutDialog(transaction, address, review, client, verified, runtimes) {
  const kind = classifyTrade(transaction, address, runtimes).kind;
  if ((kind !== 'open' && kind !== 'buy') || review?.title !== CONFIRM_TITLE) {
    return false;
  }
  const request = parseTransactionRequest(transaction, { address }, CHAIN_ID);
  const runtime = marketRuntime(runtimes, request.to);
  const feeText = review.rows?.find((row) => row?.label === 'MAX NETWORK FEE')?.value;
  if (typeof feeText !== 'string' || !FEE_TEXT.test(feeText) || parseEther(feeText.slice(0, -4)) > tradeFeeCeiling) {
    return false;
  }
  const contracts = [runtime.market, runtime.entropy, runtime.pool, runtime.factory, runtime.pot];
  const matches = await Promise.all(contracts.map((contract) => codeMatches(client, verified, runtime, contract)));
  if (!matches.every(Boolean)) {
    return false;
  }
  const { functionName, args } = decodeFunctionData({ abi: marketAbi, data: request.data.toLowerCase() });
  if (functionName === 'buySealed') {
    return request.value === args[2];
  }
  const fee = await client.readContract({ address: runtime.entropy, abi: entropyFeeAbi, functionName: 'fee' });
  if (typeof fee !== 'bigint' || fee > tradeFeeCeiling) {
    return false;
  }
  return functionName === 'buyAndOpen' ? request.value === args[2] + fee : request.value === fee;
}

/** Resolves true when the transaction may be sent without a dialog; any failure is false. */
export async function checkAutomaticApproval(transaction, address, review, client, verified, runtimes) {
  try {
    return await approvedWithoutDialog(transaction, address, review, client, verified, runtimes);
  } catch {
    return false;
  }
}

// A sale's review: titled "Confirm sale", with the number of items first.
export function saleReview(review, count) {
  return {
    ...review,
    title: 'Confirm sale',
    rows: [{ label: 'QUANTITY', value: String(count ?? 1) }, ...(review.rows ?? [])],
  };
}

/**
 * The guard of one wallet page. Its verified code hashes hold only under the approvals revision
 * they were checked in, so a new revision empties them.
 *   client  the chain client for code and fee reads
 */
export function createTradeGuard({ client, now = Date.now }) {
  const verifiedCodeHashes = new Set();
  let verifiedRevision = 0;

  async function refreshApprovals(invoke) {
    const approvals = await fetchApprovals(invoke, now());
    if (approvals.revision !== verifiedRevision) {
      verifiedCodeHashes.clear();
      verifiedRevision = approvals.revision;
    }
    return approvals;
  }

  /**
   * Before an "eth_sendTransaction" of an unlocked wallet: throws for a trade that cannot be
   * verified, else gives the review step for the handler (undefined: the ordinary dialog).
   *   epoch            the epoch the message was sent in
   *   refreshContext() the page's context, read again
   *   currentAccount() the page's unlocked account now
   *   showReview(r)    the approval dialog
   */
  async function screenTransaction({ params, account, invoke, epoch, refreshContext, currentAccount, showReview }) {
    const first = await refreshApprovals(invoke).catch(() => NO_APPROVALS);
    const [transaction] = Array.isArray(params) ? params : [];
    const address = account.address;
    const trade = classifyTrade(transaction, address, first.runtimes, now());
    if (trade.kind === 'invalid') {
      throw new Error(TRADE_UNVERIFIED);
    }
    if (trade.kind === 'sell') {
      return (review) => showReview(review.title === CONFIRM_TITLE ? saleReview(review, trade.count) : review);
    }
    if (trade.kind !== 'open' && trade.kind !== 'buy') {
      return undefined;
    }
    return async (review) => {
      if (review.title !== CONFIRM_TITLE) {
        return showReview(review);
      }
      const passed = await checkAutomaticApproval(
        transaction,
        address,
        review,
        client,
        verifiedCodeHashes,
        first.runtimes,
      );
      const second = await refreshApprovals(invoke);
      const context = await refreshContext();
      if (context.epoch !== epoch || !context.active || !sameAddress(currentAccount()?.address, address)) {
        throw cancelledError();
      }
      if (!passed || second.revision !== first.revision) {
        throw new Error(TRADE_UNVERIFIED);
      }
    };
  }

  return {
    get verifiedCodeHashes() {
      return verifiedCodeHashes;
    },
    get verifiedRevision() {
      return verifiedRevision;
    },
    fetchApprovals: (invoke) => fetchApprovals(invoke, now()),
    refreshApprovals,
    screenTransaction,
  };
}
