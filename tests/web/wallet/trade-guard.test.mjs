// How the trade guard sorts the market page's transactions (every market function, the limits of
// counts, deadlines and amounts, calldata that is not the canonical encoding, random input) and
// which approvals answers it takes.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { encodeFunctionData, keccak256, toHex } from 'viem';
import {
  APPROVALS_UNVERIFIED,
  checkAutomaticApproval,
  classifyTrade,
  createTradeGuard,
  fetchApprovals,
  marketAbi,
} from '../../../web/wallet/trade-guard.js';

const FROM = '0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266';
const MARKET = '0x5FbDB2315678afecb367f032d93F642f64180aa3';
const OTHER = '0x000000000000000000000000000000000000dEaD';
const RUNTIMES = [{ id: 'r1', market: MARKET.toLowerCase() }];
const NOW_MS = 1_700_000_000_500;
const NOW = 1_700_000_000n;

const data = (functionName, args) => encodeFunctionData({ abi: marketAbi, functionName, args });
const tx = (callData, { to = MARKET, value } = {}) => ({
  from: FROM,
  to,
  data: callData,
  ...(value === undefined ? {} : { value: toHex(value) }),
});
const open = (dropId, count, proceeds, deadline) => data('openSealed', [dropId, count, 0n, proceeds, deadline]);
const buy = (dropId, count, maxEthIn, deadline) => data('buySealed', [dropId, count, maxEthIn, deadline]);
const buyOpen = (dropId, count, maxEthIn, deadline) => data('buyAndOpen', [dropId, count, maxEthIn, 0n, deadline]);
const sellSealed = (count) => data('sellSealed', [1n, count, 0n, NOW, FROM]);
const sell = data('sell', [7n, 1n, 1n, NOW, FROM]);

test('classifyTrade over every market function and its limits', () => {
  const cases = [
    ['open at the limits', tx(open(1n, 10, 1n, NOW + 300n)), { kind: 'open' }],
    ['open deadline now', tx(open(1n, 1, 1n, NOW)), { kind: 'open' }],
    ['open count 11', tx(open(1n, 11, 1n, NOW)), { kind: 'invalid' }],
    ['open count 0', tx(open(1n, 0, 1n, NOW)), { kind: 'invalid' }],
    ['open deadline 301 ahead', tx(open(1n, 1, 1n, NOW + 301n)), { kind: 'invalid' }],
    ['open deadline past', tx(open(1n, 1, 1n, NOW - 1n)), { kind: 'invalid' }],
    ['open drop 0', tx(open(0n, 1, 1n, NOW)), { kind: 'invalid' }],
    ['open no proceeds', tx(open(1n, 1, 0n, NOW)), { kind: 'invalid' }],
    ['buy', tx(buy(1n, 3, 5n, NOW + 300n), { value: 5n }), { kind: 'buy' }],
    ['buy maxEthIn 0', tx(buy(1n, 3, 0n, NOW)), { kind: 'invalid' }],
    ['buy count 11', tx(buy(1n, 11, 5n, NOW)), { kind: 'invalid' }],
    ['buy deadline past', tx(buy(1n, 1, 5n, NOW - 1n)), { kind: 'invalid' }],
    ['buy deadline 301 ahead', tx(buy(1n, 1, 5n, NOW + 301n)), { kind: 'invalid' }],
    ['buy drop 0', tx(buy(0n, 1, 5n, NOW)), { kind: 'invalid' }],
    ['buyAndOpen', tx(buyOpen(2n, 10, 5n, NOW)), { kind: 'buy' }],
    ['buyAndOpen count 0', tx(buyOpen(2n, 0, 5n, NOW)), { kind: 'invalid' }],
    ['buyAndOpen maxEthIn 0', tx(buyOpen(2n, 1, 0n, NOW)), { kind: 'invalid' }],
    ['buyAndOpen deadline 301 ahead', tx(buyOpen(2n, 1, 5n, NOW + 301n)), { kind: 'invalid' }],
    ['sellSealed', tx(sellSealed(3)), { kind: 'sell', count: 3 }],
    ['sell', tx(sell), { kind: 'sell', count: 1 }],
    ['market in other letter case', tx(buy(1n, 1, 5n, NOW), { to: MARKET.toLowerCase() }), { kind: 'buy' }],
    ['purchase at another contract', tx(buy(1n, 1, 5n, NOW), { to: OTHER }), { kind: 'invalid' }],
    ['opening at another contract', tx(open(1n, 1, 1n, NOW), { to: OTHER }), { kind: 'invalid' }],
    ['sale at another contract', tx(sellSealed(3), { to: OTHER }), { kind: 'other' }],
    ['sell at another contract', tx(sell, { to: OTHER }), { kind: 'other' }],
    ['purchase with a trailing byte', tx(`${buy(1n, 1, 5n, NOW)}00`), { kind: 'invalid' }],
    ['sale with a trailing byte', tx(`${sellSealed(3)}00`), { kind: 'invalid' }],
    ['sell with a trailing word', tx(`${sell}${'00'.repeat(32)}`), { kind: 'invalid' }],
    ['short calldata', tx(buy(1n, 1, 5n, NOW).slice(0, -2)), { kind: 'other' }],
    ['selector only', tx(buy(1n, 1, 5n, NOW).slice(0, 10)), { kind: 'other' }],
    ['unknown selector', tx(`0xdeadbeef${'00'.repeat(128)}`), { kind: 'other' }],
    ['plain transfer', { from: FROM, to: OTHER, value: '0x1' }, { kind: 'other' }],
    ['upper-case hex data', tx(buy(1n, 1, 5n, NOW).toUpperCase().replace('0X', '0x')), { kind: 'buy' }],
    ['wrong sender', { ...tx(buy(1n, 1, 5n, NOW)), from: OTHER }, { kind: 'other' }],
    ['wrong chain', { ...tx(buy(1n, 1, 5n, NOW)), chainId: '0x1' }, { kind: 'other' }],
    ['not an object', 'buy', { kind: 'other' }],
  ];
  for (const [name, transaction, expected] of cases) {
    assert.deepEqual(classifyTrade(transaction, FROM, RUNTIMES, NOW_MS), expected, name);
  }
});

test('non-canonical encodings of an approved market call are invalid', () => {
  const canonical = buy(1n, 2, 5n, NOW);
  const word = (index) => 10 + index * 64;
  // A count word with bits above its eight, and an address word of a sale with its high bytes set.
  const wideCount = `${canonical.slice(0, word(1))}${'00'.repeat(30)}0102${canonical.slice(word(2))}`;
  const sale = sellSealed(1);
  const dirtyRecipient = `${sale.slice(0, word(4))}ff${sale.slice(word(4) + 2)}`;
  for (const [name, callData] of [['wide count', wideCount], ['dirty recipient', dirtyRecipient]]) {
    assert.deepEqual(classifyTrade(tx(callData), FROM, RUNTIMES, NOW_MS), { kind: 'invalid' }, name);
  }
});

test('without approved runtimes every purchase is invalid and sales are other', () => {
  for (const runtimes of [[], undefined, null, [null], [{}]]) {
    assert.deepEqual(classifyTrade(tx(buy(1n, 1, 5n, NOW)), FROM, runtimes, NOW_MS), { kind: 'invalid' });
    assert.deepEqual(classifyTrade(tx(sell), FROM, runtimes, NOW_MS), { kind: 'other' });
  }
});

test('classifyTrade never throws on random calldata, selectors of the market included', () => {
  const selectors = marketAbi.map((item) => data(item.name, defaultArgs(item)).slice(0, 10));
  const randomHex = (bytes) => toHex(crypto.getRandomValues(new Uint8Array(bytes)));
  for (let round = 0; round < 2000; round += 1) {
    const body = randomHex(Math.floor(Math.random() * 200)).slice(2);
    const head = round % 2 === 0 ? selectors[round % selectors.length] : '0x';
    const result = classifyTrade(tx(`${head}${body}`), FROM, RUNTIMES, NOW_MS);
    assert.ok(['open', 'buy', 'sell', 'other', 'invalid'].includes(result.kind));
  }
  for (const odd of [null, undefined, 42, [], { from: FROM, to: MARKET, data: 'zz' }, { from: FROM, to: MARKET, data: '0x1' }]) {
    assert.deepEqual(classifyTrade(odd, FROM, RUNTIMES, NOW_MS), { kind: 'other' });
  }
  assert.doesNotThrow(() => classifyTrade(tx(sell), undefined, RUNTIMES, NaN));
});

function defaultArgs(item) {
  return item.inputs.map((input) => (input.type === 'address' ? FROM : input.type === 'uint8' ? 1 : 1n));
}

test('fetchApprovals takes a current answer and refuses malformed or expired ones', async () => {
  const good = { revision: 3, expiresAt: 1_700_000_001, runtimes: [] };
  const answering = (answer) => async () => answer;
  assert.deepEqual(await fetchApprovals(answering(good), NOW_MS), good);
  for (const bad of [
    null,
    'text',
    { ...good, revision: 0 },
    { ...good, revision: 1.5 },
    { ...good, revision: 2 ** 53 },
    { ...good, revision: '3' },
    { ...good, expiresAt: 1_700_000_000 },
    { ...good, expiresAt: '1700000001' },
    { ...good, runtimes: {} },
    { revision: 3, expiresAt: 1_700_000_001 },
  ]) {
    await assert.rejects(fetchApprovals(answering(bad), NOW_MS), { message: APPROVALS_UNVERIFIED }, JSON.stringify(bad));
  }
  // A refusal of the command passes unchanged.
  const refusal = { code: -32603, message: 'native' };
  await assert.rejects(
    fetchApprovals(async () => {
      throw refusal;
    }, NOW_MS),
    (thrown) => thrown === refusal,
  );
});

test('verified code hashes are kept only while the approvals revision stays the same', async () => {
  let revision = 1;
  const invoke = async () => ({ revision, expiresAt: 1_700_000_100, runtimes: [] });
  const guard = createTradeGuard({ client: null, now: () => NOW_MS });
  await guard.refreshApprovals(invoke);
  guard.verifiedCodeHashes.add('0xabc:0x01');
  await guard.refreshApprovals(invoke);
  assert.equal(guard.verifiedCodeHashes.size, 1);
  revision = 2;
  await guard.refreshApprovals(invoke);
  assert.equal(guard.verifiedCodeHashes.size, 0);
  assert.equal(guard.verifiedRevision, 2);
});

test('the review\'s "MAX NETWORK FEE" row bounds an automatic approval at 0.001 ETH', async () => {
  const contracts = ['market', 'factory', 'pot', 'pool', 'entropy'];
  const addressOf = (index) => `0x${(index + 1).toString(16).padStart(40, '0')}`;
  const codeOf = (index) => `0x00${index.toString(16).padStart(2, '0')}`;
  const entry = { id: 'r', codeHashes: {} };
  contracts.forEach((name, index) => {
    entry[name] = addressOf(index);
    entry.codeHashes[addressOf(index)] = keccak256(codeOf(index));
  });
  const client = {
    getCode: async ({ address }) => codeOf(contracts.findIndex((name) => entry[name] === address)),
    readContract: async () => 1n,
  };
  const purchase = {
    from: FROM,
    to: entry.market,
    value: '0x5',
    data: buy(1n, 1, 5n, BigInt(Math.floor(Date.now() / 1000) + 60)),
  };
  const review = (fee) => ({ title: 'CONFIRM TRANSACTION', rows: [{ label: 'AMOUNT', value: '0 ETH' }, ...fee] });
  for (const [fee, expected] of [
    [[{ label: 'MAX NETWORK FEE', value: '0.001 ETH' }], true],
    [[{ label: 'MAX NETWORK FEE', value: '0.0010001 ETH' }], false],
    [[{ label: 'MAX NETWORK FEE', value: '1 ETH' }], false],
    [[{ label: 'MAX NETWORK FEE', value: '.001 ETH' }], false],
    [[{ label: 'MAX NETWORK FEE', value: '0.001 ETH ' }], false],
    [[], false],
    // The first row of that label counts.
    [[{ label: 'MAX NETWORK FEE', value: '2 ETH' }, { label: 'MAX NETWORK FEE', value: '0 ETH' }], false],
  ]) {
    const approved = await checkAutomaticApproval(purchase, FROM, review(fee), client, new Set(), [entry]);
    assert.equal(approved, expected, JSON.stringify(fee));
  }
  const approvedWithOtherTitle = await checkAutomaticApproval(
    purchase,
    FROM,
    { ...review([{ label: 'MAX NETWORK FEE', value: '0 ETH' }]), title: 'REPLACE UNCONFIRMED TRANSACTION' },
    client,
    new Set(),
    [entry],
  );
  assert.equal(approvedWithOtherTitle, false);
});
