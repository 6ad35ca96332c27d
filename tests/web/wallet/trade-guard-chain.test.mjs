// The trade guard against a real chain: the five contracts of an approved runtime put in place on
// anvil, purchases and openings sent through the signing body with the guard's review step, and
// every check that must turn an automatic approval into a refusal.
import assert from 'node:assert/strict';
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import { createPublicClient, defineChain, encodeFunctionData, http, toHex } from 'viem';
import { privateKeyToAccount } from 'viem/accounts';
import { startChain } from '../../fixtures/chain/chain.mjs';
import { MARKET_CONTRACTS as CONTRACTS, approvedRuntime, installMarketContracts, setEntropyFee } from '../../fixtures/chain/market-contracts.mjs';
import { chainClients } from '../../../web/wallet/chain-clients.js';
import { createBroadcastJournal } from '../../../web/wallet/journal.js';
import { runSigningMethod } from '../../../web/wallet/signing.js';
import { createStorageClient } from '../../../web/wallet/storage.js';
import { TRADE_UNVERIFIED, createTradeGuard, marketAbi, tradeFeeCeiling } from '../../../web/wallet/trade-guard.js';
import { createFakeStorageShell } from './fixtures/fake-storage-shell.mjs';

const CANCELLED = { code: 4001, message: 'Wallet request cancelled.' };
const FEE = 7_000_000_000_000n;
const MARKET = CONTRACTS.market[0];

let chain;
let walletChain;
let account;
let reader;
let snapshot;

before(async () => {
  chain = await startChain({ front: false });
  walletChain = defineChain({
    id: 4663,
    name: 'Robinhood Chain',
    nativeCurrency: { name: 'Ether', symbol: 'ETH', decimals: 18 },
    rpcUrls: { default: { http: [chain.anvilUrl] } },
  });
  account = privateKeyToAccount(chain.accounts[0].privateKey);
  reader = createPublicClient({ chain: walletChain, transport: http(chain.anvilUrl) });
  await installMarketContracts(chain, FEE);
});

after(() => chain?.stop());

beforeEach(async () => {
  snapshot = await chain.snapshot();
});

afterEach(async () => {
  await chain.revert(snapshot);
});

const setFee = (fee) => setEntropyFee(chain, fee);

// The native service as the page sees it: a current answer that a test may replace or refuse.
function approvalsService(answer = { revision: 1, expiresAt: Math.floor(Date.now() / 1000) + 3600, runtimes: [approvedRuntime()] }) {
  const service = {
    answer,
    refusal: null,
    calls: 0,
    invoke: async (command) => {
      assert.equal(command, 'wallet_contracts');
      service.calls += 1;
      if (service.refusal) throw service.refusal;
      return structuredClone(service.answer);
    },
  };
  return service;
}

// The chain client of the guard, counting its reads.
function countingClient() {
  const counts = { getCode: 0, readContract: 0 };
  return {
    counts,
    getCode: (args) => (counts.getCode++, reader.getCode(args)),
    readContract: (args) => (counts.readContract++, reader.readContract(args)),
  };
}

// One wallet page: its guard, the dialogs it showed and its session.
function walletPage({ service = approvalsService(), client = countingClient() } = {}) {
  const guard = createTradeGuard({ client });
  const page = { guard, service, client, dialogs: [], context: { epoch: 0, active: true }, account };
  page.send = async (transaction, { onReview } = {}) => {
    const shell = createFakeStorageShell({});
    const review = await guard.screenTransaction({
      params: [transaction],
      account,
      invoke: service.invoke,
      epoch: 0,
      refreshContext: async () => {
        onReview?.();
        return page.context;
      },
      currentAccount: () => page.account,
      showReview: async (request) => {
        page.dialogs.push(request);
      },
    });
    return runSigningMethod({
      method: 'eth_sendTransaction',
      params: [transaction],
      account,
      chain: walletChain,
      review: review ?? (async (request) => page.dialogs.push({ ordinary: true, ...request })),
      test: () => undefined,
      journal: createBroadcastJournal(createStorageClient(shell.invoke)),
      clients: chainClients(walletChain),
    });
  };
  return page;
}

const deadline = () => BigInt(Math.floor(Date.now() / 1000) + 120);
const call = (functionName, args, value, extra = {}) => ({
  from: account.address,
  to: MARKET,
  data: encodeFunctionData({ abi: marketAbi, functionName, args }),
  value: toHex(value),
  ...extra,
});
const buySealed = (maxEthIn = 5n * 10n ** 16n, value = maxEthIn, extra) =>
  call('buySealed', [1n, 2, maxEthIn, deadline()], value, extra);
const openSealed = (value = FEE) => call('openSealed', [1n, 2, 0n, 1n, deadline()], value);
const buyAndOpen = (maxEthIn, value) => call('buyAndOpen', [1n, 2, maxEthIn, 0n, deadline()], value);
const sellSealed = (count) => call('sellSealed', [1n, count, 1n, deadline(), account.address], 0n);

const mined = (hash) => reader.waitForTransactionReceipt({ hash, pollingInterval: 20, timeout: 10_000 });

describe('automatic approval', () => {
  test('purchases and openings that pass every check are sent without a dialog and mined', async () => {
    const page = walletPage();
    for (const transaction of [buySealed(), openSealed(), buyAndOpen(3n * 10n ** 16n, 3n * 10n ** 16n + FEE)]) {
      const receipt = await mined(await page.send(transaction));
      assert.equal(receipt.status, 'success');
      assert.equal(receipt.to, MARKET);
    }
    assert.deepEqual(page.dialogs, []);
    // Each contract's code is read once under the revision; the fee is read for both openings.
    assert.deepEqual(page.client.counts, { getCode: 5, readContract: 2 });
    assert.equal(page.guard.verifiedCodeHashes.size, 5);
  });

  test('a new approvals revision reads all five contracts again', async () => {
    const page = walletPage();
    await mined(await page.send(buySealed()));
    page.service.answer = { ...page.service.answer, revision: 2 };
    await mined(await page.send(buySealed()));
    assert.equal(page.client.counts.getCode, 10);
    assert.equal(page.guard.verifiedRevision, 2);
  });

  test('changed or missing code at any of the five contracts refuses the purchase', async () => {
    for (const name of Object.keys(CONTRACTS)) {
      for (const code of ['0x00ff', '0x']) {
        await chain.rpc('anvil_setCode', [CONTRACTS[name][0], code]);
        const page = walletPage();
        await assert.rejects(page.send(buySealed()), { message: TRADE_UNVERIFIED }, `${name} ${code}`);
        assert.deepEqual(page.dialogs, []);
        await chain.rpc('anvil_setCode', CONTRACTS[name]);
      }
    }
    assert.equal(await reader.getTransactionCount({ address: account.address }), 0);
  });

  test('an approved hash missing for a contract refuses the purchase', async () => {
    const entry = approvedRuntime();
    delete entry.codeHashes[CONTRACTS.pot[0]];
    const page = walletPage({ service: approvalsService({ revision: 1, expiresAt: Date.now() / 1000 + 60, runtimes: [entry] }) });
    await assert.rejects(page.send(buySealed()), { message: TRADE_UNVERIFIED });
  });

  test('amounts and fees outside their bounds refuse the trade without a dialog', async () => {
    const cases = [
      ['opening worth the fee plus 1 wei', openSealed(FEE + 1n)],
      ['buyAndOpen without the fee', buyAndOpen(10n ** 16n, 10n ** 16n)],
      ['purchase above maxEthIn', buySealed(10n ** 16n, 10n ** 16n + 1n)],
      // A gas limit this high makes the network fee far above 0.001 ETH.
      ['network fee above the ceiling', buySealed(10n ** 16n, 10n ** 16n, { gas: toHex(20_000_000n) })],
    ];
    for (const [name, transaction] of cases) {
      const page = walletPage();
      await assert.rejects(page.send(transaction), { message: TRADE_UNVERIFIED }, name);
      assert.deepEqual(page.dialogs, [], name);
    }
    await setFee(tradeFeeCeiling + 1n);
    for (const transaction of [openSealed(tradeFeeCeiling + 1n), buyAndOpen(10n ** 16n, 10n ** 16n + tradeFeeCeiling + 1n)]) {
      await assert.rejects(walletPage().send(transaction), { message: TRADE_UNVERIFIED });
    }
    await setFee(tradeFeeCeiling);
    await mined(await walletPage().send(openSealed(tradeFeeCeiling)));
    assert.equal(await reader.getTransactionCount({ address: account.address }), 1);
  });

  test('expired or failing approvals refuse purchases and still show sales and transfers', async () => {
    const expired = approvalsService({ revision: 1, expiresAt: Math.floor(Date.now() / 1000) - 1, runtimes: [approvedRuntime()] });
    await assert.rejects(walletPage({ service: expired }).send(buySealed()), { message: TRADE_UNVERIFIED });
    const failing = approvalsService();
    failing.refusal = { code: -32603, message: 'native' };
    const page = walletPage({ service: failing });
    await assert.rejects(page.send(openSealed()), { message: TRADE_UNVERIFIED });
    await page.send({ from: account.address, to: chain.accounts[1].address, value: '0x1' });
    await page.send(sellSealed(2));
    assert.deepEqual(page.dialogs.map((d) => [d.title, d.ordinary ?? false]), [
      ['CONFIRM TRANSACTION', true],
      ['CONFIRM TRANSACTION', true],
    ]);
    assert.equal(page.client.counts.getCode, 0);
  });

  test('approvals that change or fail during the review refuse the purchase', async () => {
    // Every fetch after the pre-check's answers as the test says.
    const laterFetches = (page, later) => {
      const first = page.service.invoke;
      let fetches = 0;
      page.service.invoke = async (command) => (++fetches === 1 ? first(command) : later(first, command));
    };
    const changed = walletPage();
    await mined(await changed.send(buySealed()));
    laterFetches(changed, async (first, command) => ({ ...(await first(command)), revision: 9 }));
    await assert.rejects(changed.send(buySealed()), { message: TRADE_UNVERIFIED });
    const failing = walletPage();
    const refusal = { code: -32603, message: 'native' };
    laterFetches(failing, async () => {
      throw refusal;
    });
    await assert.rejects(failing.send(buySealed()), (thrown) => thrown === refusal);
    assert.deepEqual([...changed.dialogs, ...failing.dialogs], []);
    assert.equal(await reader.getTransactionCount({ address: account.address }), 1);
  });

  test('a session that changed during the review cancels the purchase', async () => {
    for (const change of [
      (page) => (page.context = { epoch: 1, active: true }),
      (page) => (page.context = { epoch: 0, active: false }),
      (page) => (page.account = privateKeyToAccount(chain.accounts[1].privateKey)),
      (page) => (page.account = null),
    ]) {
      const page = walletPage();
      await assert.rejects(page.send(buySealed(), { onReview: () => change(page) }), CANCELLED);
    }
    assert.equal(await reader.getTransactionCount({ address: account.address }), 0);
  });
});

describe('review step', () => {
  test('a sale asks first with "Confirm sale" and its quantity; other titles keep the ordinary review', async () => {
    const page = walletPage();
    await page.send(sellSealed(3));
    await page.send(call('sell', [4n, 1n, 1n, deadline(), account.address], 0n));
    assert.deepEqual(
      page.dialogs.map((d) => [d.title, d.rows[0], d.rows[1].label]),
      [
        ['Confirm sale', { label: 'QUANTITY', value: '3' }, 'NETWORK'],
        ['Confirm sale', { label: 'QUANTITY', value: '1' }, 'NETWORK'],
      ],
    );
    // A replacement of an earlier attempt, for a purchase and for a sale, is shown as it is.
    for (const transaction of [buySealed(), sellSealed(2)]) {
      const step = await page.guard.screenTransaction({
        params: [transaction],
        account,
        invoke: page.service.invoke,
        epoch: 0,
        refreshContext: async () => page.context,
        currentAccount: () => account,
        showReview: async (request) => page.dialogs.push(request),
      });
      const replacement = { title: 'REPLACE UNCONFIRMED TRANSACTION', rows: [{ label: 'NETWORK', value: 'x' }] };
      await step(replacement);
      assert.equal(page.dialogs.at(-1), replacement);
    }
  });

  test('a plain transfer and a purchase at an unapproved contract', async () => {
    const page = walletPage();
    await page.send({ from: account.address, to: chain.accounts[1].address, value: '0x1' });
    assert.equal(page.dialogs[0].ordinary, true);
    await assert.rejects(page.send({ ...buySealed(), to: chain.accounts[1].address }), { message: TRADE_UNVERIFIED });
    assert.equal(page.dialogs.length, 1);
  });
});
