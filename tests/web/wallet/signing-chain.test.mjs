// The signing methods against a real chain: anvil, reached through a front that can fail the way a
// network does. Records go to the fake storage shell, so each test can look at the stored record
// at any moment, in particular when the raw transaction reaches the chain.
import assert from 'node:assert/strict';
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import { SignTypedDataVersion, recoverTypedSignature } from '@metamask/eth-sig-util';
import { createPublicClient, defineChain, http, keccak256, parseEther, stringToHex, toHex, verifyMessage } from 'viem';
import { privateKeyToAccount } from 'viem/accounts';
import { startChain } from '../../fixtures/chain/chain.mjs';
import { startFaultFront } from '../../fixtures/chain/fault-front.mjs';
import { chainClients } from '../../../web/wallet/chain-clients.js';
import { broadcastKey, createBroadcastJournal } from '../../../web/wallet/journal.js';
import { runSigningMethod } from '../../../web/wallet/signing.js';
import { createStorageClient } from '../../../web/wallet/storage.js';
import { TypedDataValidator } from '../../../web/wallet/typed-data.js';
import { createFakeStorageShell } from './fixtures/fake-storage-shell.mjs';
import { MAIL_EXAMPLE } from './fixtures/typed-data-samples.mjs';

const STALE = 'Wallet session changed or expired. Try again.';
const CANCELLED = 'Wallet request cancelled.';

let chain;
let front;
let walletChain;
let account;
let recipient;
let reader;
let snapshot;

before(async () => {
  chain = await startChain({ front: false });
  front = await startFaultFront(chain.anvilUrl);
  walletChain = defineChain({
    id: 4663,
    name: 'Robinhood Chain',
    nativeCurrency: { name: 'Ether', symbol: 'ETH', decimals: 18 },
    rpcUrls: { default: { http: [front.url] } },
  });
  account = privateKeyToAccount(chain.accounts[0].privateKey);
  recipient = chain.accounts[1].address;
  reader = createPublicClient({ chain: walletChain, transport: http(chain.anvilUrl) });
});

after(async () => {
  await front?.stop();
  await chain?.stop();
});

beforeEach(async () => {
  snapshot = await chain.snapshot();
});

afterEach(async () => {
  front.clear();
  front.calls.length = 0;
  front.onCall = null;
  await chain.restore(snapshot);
});

function cancelledError() {
  return Object.assign(new Error(CANCELLED), { code: 4001 });
}

// One page's worth of wallet state: its storage, its journal, and the reviews it was shown.
function wallet({ initial = {} } = {}) {
  const shell = createFakeStorageShell(initial);
  const journal = createBroadcastJournal(createStorageClient(shell.invoke));
  const reviews = [];
  const key = broadcastKey(4663, account.address);
  return {
    shell,
    reviews,
    stored: () => (shell.values.has(key) ? JSON.parse(shell.values.get(key)) : null),
    run(method, params, { approve = true, test = () => undefined, broadcastTimeoutMs } = {}) {
      return runSigningMethod({
        method,
        params,
        account,
        chain: walletChain,
        review: async (request) => {
          reviews.push(request);
          if (!approve) throw cancelledError();
        },
        test,
        journal,
        clients: chainClients(walletChain, { broadcastTimeoutMs }),
      });
    },
  };
}

function transfer(value = parseEther('1'), extra = {}) {
  return [{ from: account.address, to: recipient, value: toHex(value), ...extra }];
}

// anvil mines a transaction moments after it answers its hash.
const mined = (hash) => reader.waitForTransactionReceipt({ hash, pollingInterval: 20, timeout: 10_000 });

const rawSends = () => front.calls.filter(({ method }) => method === 'eth_sendRawTransaction');

async function withAutomineOff() {
  await chain.rpc('evm_setAutomine', [false]);
}

describe('signing', () => {
  test('personal_sign gives a signature of the raw bytes that verifies for the account', async () => {
    const w = wallet();
    const message = stringToHex('Sign in to kivo.stall\nNonce: 42');
    const signature = await w.run('personal_sign', [message, account.address.toLowerCase()]);
    assert.ok(await verifyMessage({ address: account.address, message: { raw: message }, signature }));
    assert.equal(w.reviews[0].detail, `Sign in to kivo.stall\nNonce: 42\n\nRaw message bytes\n${message}`);
  });

  test('personal_sign refuses another account and odd hex before any review', async () => {
    const w = wallet();
    await assert.rejects(w.run('personal_sign', ['0x1234', recipient]), { message: 'Wallet account does not match this request.' });
    await assert.rejects(w.run('personal_sign', ['0x123', account.address]), { message: 'Invalid hex data.' });
    assert.equal(w.reviews.length, 0);
  });

  test('typed data signs to a signature that eth-sig-util recovers to the account, under both names', async () => {
    const typedData = { ...MAIL_EXAMPLE, domain: { ...MAIL_EXAMPLE.domain, chainId: '0x1237' } };
    for (const method of ['eth_signTypedData_v4', 'eth_signTypedData']) {
      const w = wallet();
      const signature = await w.run(method, [account.address, JSON.stringify(typedData)]);
      const data = TypedDataValidator.validate(typedData, 4663);
      assert.equal(
        recoverTypedSignature({ data, signature, version: SignTypedDataVersion.V4 }),
        account.address.toLowerCase(),
      );
      assert.equal(w.reviews[0].title, 'SIGN REQUEST');
    }
  });

  test('a rejected review signs nothing and answers the cancel error', async () => {
    const w = wallet();
    await assert.rejects(w.run('personal_sign', ['0x68690a', account.address], { approve: false }), {
      code: 4001,
      message: CANCELLED,
    });
  });

  test('the account or chain changing during the review fails with "Wallet session changed. Try again."', async () => {
    const other = privateKeyToAccount(chain.accounts[2].privateKey);
    for (const change of [{ currentAccount: async () => other }, { currentAccount: async () => null }, { selectedChainId: () => 1 }]) {
      await assert.rejects(
        runSigningMethod({
          method: 'personal_sign',
          params: ['0x68690a', account.address],
          account,
          chain: walletChain,
          review: async () => undefined,
          test: () => undefined,
          ...change,
        }),
        { code: 4001, message: 'Wallet session changed. Try again.' },
      );
    }
  });
});

describe('eth_sendTransaction', () => {
  test('a transfer is recorded before it reaches the chain, mined, and its record ends on acknowledgement', async () => {
    const w = wallet();
    const before = await reader.getBalance({ address: recipient });
    let recordAtBroadcast;
    front.onCall = ({ method, params }) => {
      if (method === 'eth_sendRawTransaction') recordAtBroadcast = { record: w.stored(), hash: keccak256(params[0]) };
    };
    const hash = await w.run('eth_sendTransaction', transfer());

    assert.equal(recordAtBroadcast.record.hash, hash);
    assert.equal(recordAtBroadcast.hash, hash);
    assert.equal((await mined(hash)).status, 'success');
    assert.equal((await reader.getBalance({ address: recipient })) - before, parseEther('1'));
    const sent = await reader.getTransaction({ hash });
    assert.equal(sent.gas, 25_200n); // the 21,000 estimate and a fifth
    assert.deepEqual(w.stored(), {
      hash,
      intent: w.stored().intent,
      nonce: 0,
      gas: '0x6270',
      maxFeePerGas: toHex(sent.maxFeePerGas),
      maxPriorityFeePerGas: toHex(sent.maxPriorityFeePerGas),
      transaction: { to: recipient, value: '0xde0b6b3a7640000', data: '0x' },
    });
    assert.deepEqual(w.reviews.map((r) => [r.title, r.detail]), [['CONFIRM TRANSACTION', undefined]]);
    assert.equal(w.reviews[0].rows[3].value, '1 ETH');

    const acknowledge = (h) => w.run('kivo_transactionSaved', [{ hash: h, account: account.address, chainId: '0x1237' }]);
    assert.equal(await acknowledge(`0x${'12'.repeat(32)}`), null);
    assert.equal(w.stored().hash, hash);
    assert.equal(await acknowledge(hash.toUpperCase().replace('0X', '0x')), null);
    assert.equal(w.stored(), null);
  });

  test('gas and data limits', async () => {
    const w = wallet();
    await assert.rejects(w.run('eth_sendTransaction', transfer(1n, { gas: '0x1' })), {
      message: 'Requested gas is below the transaction estimate.',
    });
    await assert.rejects(w.run('eth_sendTransaction', transfer(1n, { data: `0x${'00'.repeat(32_769)}` })), {
      message: 'Transaction data is too large for safe recovery.',
    });
    const largest = await w.run('eth_sendTransaction', transfer(1n, { data: `0x${'01'.repeat(32_768)}` }));
    assert.equal((await mined(largest)).status, 'success');
    await assert.rejects(w.run('eth_sendTransaction', transfer(parseEther('1000000'))), {
      message: 'Add ETH on this network to cover the amount and network fee.',
    });
    assert.equal(rawSends().length, 1);
  });

  test('a failed chain read ends the request with the node\'s error before anything is signed or recorded', async () => {
    for (const method of ['eth_estimateGas', 'eth_getBalance', 'eth_getTransactionCount', 'eth_getBlockByNumber']) {
      const w = wallet();
      front.fault(method, 'error');
      await assert.rejects(w.run('eth_sendTransaction', transfer()), { code: -32000, message: 'node failure' }, method);
      front.clear();
      assert.equal(w.stored(), null);
      assert.equal(w.reviews.length, 0);
    }
    assert.equal(rawSends().length, 0);
  });

  test('the same request after a lost answer returns the first hash; a different one starts anew', async () => {
    const w = wallet();
    front.fault('eth_sendRawTransaction', 'drop', { once: true });
    const lost = await w.run('eth_sendTransaction', transfer()).catch((error) => error);
    const first = w.stored().hash;
    assert.equal(lost.code, -32003);
    assert.ok(lost.message.includes(first));
    assert.equal((await mined(first)).status, 'success');

    assert.equal(await w.run('eth_sendTransaction', transfer()), first);
    assert.deepEqual(w.reviews.at(-1).rows.at(-1), { label: 'STATUS', value: 'INCLUDED' });
    assert.equal(w.reviews.at(-1).title, 'RECOVER TRANSACTION');
    assert.equal(await reader.getTransactionCount({ address: account.address }), 1);

    const second = await w.run('eth_sendTransaction', transfer(2n));
    assert.equal(w.reviews.at(-2).title, 'START NEW TRANSACTION');
    assert.equal(w.stored().hash, second);
    assert.equal(w.stored().nonce, 1);
  });

  test('while the recorded transaction is pending: the same request recovers it, another waits', async () => {
    await withAutomineOff();
    const w = wallet();
    const first = await w.run('eth_sendTransaction', transfer());
    assert.equal(await w.run('eth_sendTransaction', transfer()), first);
    assert.deepEqual(w.reviews.at(-1).rows, [
      { label: 'NETWORK', value: 'Robinhood Chain' },
      { label: 'TRANSACTION HASH', value: first },
      { label: 'STATUS', value: 'PENDING' },
    ]);
    await assert.rejects(w.run('eth_sendTransaction', transfer(5n)), {
      code: -32002,
      message: `Wait for pending transaction ${first} before submitting another transaction on this network.`,
    });
    assert.equal(rawSends().length, 1);
  });

  test('a record the chain disagrees with is unresolved', async () => {
    const w = wallet();
    const hash = await w.run('eth_sendTransaction', transfer());
    const record = { ...w.stored(), nonce: 4 };
    const tampered = wallet({ initial: { [broadcastKey(4663, account.address)]: JSON.stringify(record) } });
    await assert.rejects(tampered.run('eth_sendTransaction', transfer()), { code: -32003, message: new RegExp(hash) });
  });

  test('a dropped transaction: the same request re-sends its exact bytes, another replaces it at its nonce', async () => {
    await withAutomineOff();
    const w = wallet();
    const first = await w.run('eth_sendTransaction', transfer());
    const recorded = w.stored();
    await chain.rpc('anvil_dropTransaction', [first]);

    assert.equal(await w.run('eth_sendTransaction', transfer()), first);
    assert.equal(w.reviews.at(-1).title, 'RETRY TRANSACTION');
    assert.equal(keccak256(rawSends().at(-1).params[0]), first);
    assert.deepEqual(w.stored(), recorded);

    await chain.rpc('anvil_dropTransaction', [first]);
    const replacement = await w.run('eth_sendTransaction', transfer(3n));
    const review = w.reviews.at(-1);
    assert.equal(review.title, 'REPLACE UNCONFIRMED TRANSACTION');
    assert.deepEqual(review.rows.slice(5), [
      { label: 'PREVIOUS ATTEMPT HASH', value: first },
      { label: 'SAME NONCE', value: '0' },
    ]);
    const sent = await reader.getTransaction({ hash: replacement });
    assert.equal(sent.nonce, 0);
    assert.ok(sent.maxFeePerGas >= (BigInt(recorded.maxFeePerGas) * 9n) / 8n + 1n);
    assert.ok(sent.maxPriorityFeePerGas >= (BigInt(recorded.maxPriorityFeePerGas) * 9n) / 8n + 1n);
    assert.equal(w.stored().hash, replacement);
  });

  test('a used nonce whose hash the chain does not know: clearing it removes the record and still fails', async () => {
    await withAutomineOff();
    const w = wallet();
    const first = await w.run('eth_sendTransaction', transfer());
    await chain.rpc('anvil_dropTransaction', [first]);
    // Another wallet of the same key spends nonce 0 meanwhile.
    const elsewhere = await account.signTransaction({
      type: 'eip1559', chainId: 4663, nonce: 0, to: recipient, value: 7n, gas: 21_000n,
      maxFeePerGas: 10n ** 10n, maxPriorityFeePerGas: 10n ** 9n,
    });
    await chain.rpc('eth_sendRawTransaction', [elsewhere]);
    await chain.rpc('evm_mine');

    await assert.rejects(w.run('eth_sendTransaction', transfer(), { approve: false }), { code: 4001 });
    assert.equal(w.reviews.at(-1).title, 'RECONCILE USED NONCE');
    assert.deepEqual(w.reviews.at(-1).rows.slice(2), [
      { label: 'LAST ATTEMPT HASH', value: first },
      { label: 'USED NONCE', value: '0' },
    ]);
    assert.equal(w.stored().hash, first);
    await assert.rejects(w.run('eth_sendTransaction', transfer()), {
      code: -32003,
      message: 'Previous transaction nonce was already used. Check account history and refresh before starting a new transaction.',
    });
    assert.equal(w.stored(), null);
    assert.equal(rawSends().length, 1);
  });

  for (const [fault, options] of [
    ['hang', { broadcastTimeoutMs: 300 }],
    ['error', {}],
    ['other-hash', {}],
  ]) {
    test(`a broadcast answered with ${fault} is unresolved under the computed hash and keeps its record`, async () => {
      const w = wallet();
      front.fault('eth_sendRawTransaction', fault);
      let computed;
      front.onCall = ({ method, params }) => {
        if (method === 'eth_sendRawTransaction') computed = keccak256(params[0]);
      };
      const error = await w.run('eth_sendTransaction', transfer(), options).catch((e) => e);
      assert.equal(error.code, -32003);
      assert.equal(
        error.message,
        `Transaction outcome is unresolved. Check ${computed} on this network before retrying. Do not submit a replacement until this hash is reconciled.`,
      );
      assert.equal(w.stored().hash, computed);
      assert.equal(rawSends().length, 1);
    });
  }

  test('a request that turns stale after its broadcast answers 4001, and sent again returns the same hash', async () => {
    const w = wallet();
    const staleOnceSent = () => {
      if (rawSends().length > 0) throw Object.assign(new Error(STALE), { code: 4001 });
    };
    await assert.rejects(w.run('eth_sendTransaction', transfer(), { test: staleOnceSent }), { code: 4001, message: STALE });
    const sent = w.stored().hash;
    assert.equal((await mined(sent)).status, 'success');
    assert.equal(await w.run('eth_sendTransaction', transfer()), sent);
    assert.equal(w.reviews.at(-1).title, 'RECOVER TRANSACTION');
  });

  test('a request that turns stale after its record write sends nothing and restores the journal', async () => {
    const key = broadcastKey(4663, account.address);
    const fresh = wallet();
    const staleOnceWritten = (w, initial) => () => {
      if ((w.shell.values.get(key) ?? null) !== initial) throw Object.assign(new Error(STALE), { code: 4001 });
    };
    await assert.rejects(fresh.run('eth_sendTransaction', transfer(), { test: staleOnceWritten(fresh, null) }), {
      code: 4001,
      message: STALE,
    });
    assert.equal(fresh.stored(), null);

    await withAutomineOff();
    const first = await fresh.run('eth_sendTransaction', transfer());
    await chain.rpc('anvil_dropTransaction', [first]);
    const earlier = fresh.shell.values.get(key);
    await assert.rejects(fresh.run('eth_sendTransaction', transfer(9n), { test: staleOnceWritten(fresh, earlier) }), {
      message: STALE,
    });
    assert.equal(fresh.shell.values.get(key), earlier);
    assert.equal(rawSends().length, 1);
  });
});

describe('journal methods', () => {
  const request = (extra = {}) => [{ account: account.address, chainId: '0x1237', ...extra }];

  test('kivo_transactionJournal answers the record, null without one, and refuses a damaged one', async () => {
    const w = wallet();
    assert.equal(await w.run('kivo_transactionJournal', request()), null);
    await w.run('eth_sendTransaction', transfer());
    assert.deepEqual(await w.run('kivo_transactionJournal', request()), w.stored());
    await assert.rejects(w.run('kivo_transactionJournal', request({ chainId: '0x1' })), {
      message: 'Recovery chain does not match the wallet.',
    });
    const damaged = wallet({ initial: { [broadcastKey(4663, account.address)]: '{"hash"' } });
    for (const method of ['kivo_transactionJournal', 'eth_sendTransaction']) {
      await assert.rejects(damaged.run(method, method === 'eth_sendTransaction' ? transfer() : request()), {
        message: 'Pending transaction storage could not be read. Do not resubmit until the previous transaction is reconciled.',
      });
    }
  });

  test('the journal methods refuse a bad parameter before they read anything', async () => {
    const w = wallet();
    const acknowledgement = (extra) => [{ hash: `0x${'a1'.repeat(32)}`, account: account.address, chainId: '0x1237', ...extra }];
    const ACKNOWLEDGEMENT = 'Invalid transaction acknowledgement.';
    const RECOVERY = 'Invalid transaction recovery request.';
    for (const [method, params, message] of [
      ['kivo_transactionSaved', ['0x12'], ACKNOWLEDGEMENT],
      ['kivo_transactionSaved', [[]], ACKNOWLEDGEMENT],
      ['kivo_transactionSaved', acknowledgement({ hash: `0x${'a'.repeat(62)}` }), ACKNOWLEDGEMENT],
      ['kivo_transactionSaved', acknowledgement({ hash: `0x${'a'.repeat(66)}` }), ACKNOWLEDGEMENT],
      // 65 characters cannot be whole bytes.
      ['kivo_transactionSaved', acknowledgement({ hash: `0x${'a'.repeat(63)}` }), 'Invalid hex data.'],
      ['kivo_transactionSaved', acknowledgement({ chainId: '0x1' }), ACKNOWLEDGEMENT],
      ['kivo_transactionSaved', acknowledgement({ chainId: 4663 }), 'Invalid transaction quantity.'],
      ['kivo_transactionSaved', acknowledgement({ account: recipient }), 'Wallet account does not match this request.'],
      ['kivo_transactionJournal', [null], RECOVERY],
      ['kivo_transactionJournal', ['0x1237'], RECOVERY],
      ['kivo_recoverTransaction', [[]], RECOVERY],
      ['kivo_recoverTransaction', [{ account: account.address, chainId: '0x01' }], 'Recovery chain does not match the wallet.'],
    ]) {
      await assert.rejects(w.run(method, params), { message }, `${method} ${JSON.stringify(params)}`);
    }
    assert.deepEqual(front.calls, []);
    assert.deepEqual(w.shell.calls, []);
  });

  test('a record without its transaction is completed from the chain and not written back', async () => {
    const w = wallet();
    await w.run('eth_sendTransaction', transfer(5n, { data: '0xabcd' }));
    const { transaction, ...bare } = w.stored();
    const older = wallet({ initial: { [broadcastKey(4663, account.address)]: JSON.stringify(bare) } });
    const completed = await older.run('kivo_transactionJournal', request());
    assert.deepEqual(completed.transaction, { to: recipient.toLowerCase(), value: '0x5', data: '0xabcd' });
    assert.equal(older.stored().transaction, undefined);
  });

  test('cancelling a pending transaction sends a self-transfer at its nonce with raised fees', async () => {
    await withAutomineOff();
    const w = wallet();
    const first = await w.run('eth_sendTransaction', transfer());
    const broadcast = await w.run('kivo_transactionJournal', request());
    const cancel = await w.run('kivo_recoverTransaction', request({ broadcast, action: 'cancel' }));
    const review = w.reviews.at(-1);
    assert.equal(review.title, 'CANCEL PENDING TRANSACTION');
    assert.deepEqual(
      review.rows.map((row) => row.label),
      ['NETWORK', 'ACCOUNT', 'ORIGINAL HASH', 'SAME NONCE', 'TO', 'AMOUNT', 'MAX NETWORK FEE'],
    );
    assert.deepEqual(review.rows.slice(2, 6).map((row) => row.value), [first, '0', account.address, '0 ETH']);

    const record = w.stored();
    assert.equal(record.hash, cancel);
    assert.equal(record.intent, keccak256(stringToHex(`cancel:${first}`)));
    assert.equal(record.gas, '0x5208');
    assert.deepEqual(record.transaction, { to: account.address, value: '0x0', data: '0x' });
    assert.ok(BigInt(record.maxFeePerGas) >= (BigInt(broadcast.maxFeePerGas) * 9n) / 8n + 1n);
    assert.ok(BigInt(record.maxPriorityFeePerGas) >= (BigInt(broadcast.maxPriorityFeePerGas) * 9n) / 8n + 1n);

    await chain.rpc('evm_mine');
    await mined(cancel);
    const cancellation = await reader.getTransaction({ hash: cancel });
    assert.equal(cancellation.nonce, 0);
    assert.equal(cancellation.to, account.address.toLowerCase());
    assert.equal(await reader.getTransactionReceipt({ hash: first }).catch(() => null), null);
  });

  test('a record without its transaction can still be cancelled at its nonce', async () => {
    await withAutomineOff();
    const w = wallet();
    const first = await w.run('eth_sendTransaction', transfer());
    const { transaction, ...bare } = w.stored();
    const older = wallet({ initial: { [broadcastKey(4663, account.address)]: JSON.stringify(bare) } });
    const cancel = await older.run('kivo_recoverTransaction', request({ broadcast: bare, action: 'cancel' }));
    assert.notEqual(cancel, first);
    await chain.rpc('evm_mine');
    const cancellation = await reader.getTransaction({ hash: cancel });
    assert.deepEqual([cancellation.nonce, cancellation.to, cancellation.value, cancellation.gas], [0, account.address.toLowerCase(), 0n, 21_000n]);
  });

  test('an exact retry of a dropped transaction reproduces its hash and stores only the known members', async () => {
    await withAutomineOff();
    const w = wallet();
    const first = await w.run('eth_sendTransaction', transfer(1n, { data: '0x00ff' }));
    await chain.rpc('anvil_dropTransaction', [first]);
    const broadcast = { ...(await w.run('kivo_transactionJournal', request())), note: 'extra' };
    assert.equal(await w.run('kivo_recoverTransaction', request({ broadcast, action: 'retry' })), first);
    assert.equal(w.reviews.at(-1).title, 'RETRY EXACT TRANSACTION');
    assert.ok(w.reviews.at(-1).detail.endsWith('\n\nContract data\n0x00ff'));
    assert.equal(keccak256(rawSends().at(-1).params[0]), first);
    assert.deepEqual(Object.keys(w.stored()), ['hash', 'intent', 'nonce', 'gas', 'maxFeePerGas', 'maxPriorityFeePerGas', 'transaction']);
  });

  test('recovery refusals come before any dialog or send', async () => {
    const w = wallet();
    const hash = await w.run('eth_sendTransaction', transfer());
    // A cancellation is refused because its nonce is included, which anvil makes it moments later.
    await mined(hash);
    const broadcast = w.stored();
    const reviewsBefore = w.reviews.length;
    for (const [parameter, message] of [
      [request({ broadcast, action: 'speed-up' }), 'Invalid transaction recovery action.'],
      [request({ broadcast: { ...broadcast, hash: `0x${'34'.repeat(32)}` }, action: 'retry' }), 'A newer transaction needs reconciliation first.'],
      [request({ broadcast: { ...broadcast, gas: '0x0' }, action: 'retry' }), 'Invalid broadcast receipt.'],
      [request({ broadcast, action: 'cancel' }), 'This nonce is already included. Recheck the canonical receipt; do not retry or cancel it.'],
    ]) {
      await assert.rejects(w.run('kivo_recoverTransaction', [parameter[0]]), { message });
    }
    const { transaction, ...bare } = broadcast;
    await assert.rejects(w.run('kivo_recoverTransaction', request({ broadcast: bare, action: 'retry' })), {
      message: 'This older transaction has no unsigned recovery record. Recheck its hash and account history.',
    });
    assert.equal(w.reviews.length, reviewsBefore);
    assert.equal(w.stored().hash, hash);
    assert.equal(rawSends().length, 1);
  });

  test('a retry whose record signs to another hash sends nothing', async () => {
    await withAutomineOff();
    const w = wallet();
    const first = await w.run('eth_sendTransaction', transfer());
    await chain.rpc('anvil_dropTransaction', [first]);
    const altered = { ...w.stored(), transaction: { ...w.stored().transaction, value: '0x2' } };
    const key = broadcastKey(4663, account.address);
    const tampered = wallet({ initial: { [key]: JSON.stringify(altered) } });
    await assert.rejects(tampered.run('kivo_recoverTransaction', request({ broadcast: altered, action: 'retry' })), {
      message: 'Recovery record does not reproduce the original hash. Nothing was submitted.',
    });
    assert.equal(rawSends().length, 1);
  });

  test('a cancellation that times out is unresolved under its own hash, and its record stays', async () => {
    await withAutomineOff();
    const w = wallet();
    const first = await w.run('eth_sendTransaction', transfer());
    front.fault('eth_sendRawTransaction', 'hang');
    const error = await w
      .run('kivo_recoverTransaction', request({ broadcast: w.stored(), action: 'cancel' }), { broadcastTimeoutMs: 300 })
      .catch((e) => e);
    const record = w.stored();
    assert.notEqual(record.hash, first);
    assert.equal(error.code, -32003);
    assert.ok(error.message.includes(record.hash));
    assert.equal(record.intent, keccak256(stringToHex(`cancel:${first}`)));
  });

  test('a recovery that turns stale after its record write puts the earlier record back', async () => {
    await withAutomineOff();
    const w = wallet();
    await w.run('eth_sendTransaction', transfer());
    const key = broadcastKey(4663, account.address);
    const earlier = w.shell.values.get(key);
    const test = () => {
      if (w.shell.values.get(key) !== earlier) throw Object.assign(new Error(STALE), { code: 4001 });
    };
    await assert.rejects(w.run('kivo_recoverTransaction', request({ broadcast: w.stored(), action: 'cancel' }), { test }), {
      message: STALE,
    });
    assert.equal(w.shell.values.get(key), earlier);
    assert.equal(rawSends().length, 1);
  });
});

describe('through the request handler', () => {
  test('the handler hands a signing request to these bodies with its review step and stale test', async () => {
    await import('./fixtures/rpc-host.mjs');
    const { WalletRequestHandler } = await import('../../../web/wallet/request-handler.js');
    const reviews = [];
    let revision = 1;
    const host = {
      account: async () => account,
      connect: async () => account.address,
      review: async (request) => {
        reviews.push(request.title);
        revision += 1; // the session changes while the dialog is open
      },
      active: () => true,
      revision: () => revision,
      changed: () => undefined,
    };
    const handler = new WalletRequestHandler([walletChain], host);
    await assert.rejects(handler.request({ method: 'personal_sign', params: ['0x6869', account.address] }), {
      code: 4001,
      message: STALE,
    });
    assert.deepEqual(reviews, ['SIGN MESSAGE']);
    host.review = async () => undefined;
    const signature = await handler.request({ method: 'personal_sign', params: ['0x6869', account.address] });
    assert.ok(await verifyMessage({ address: account.address, message: { raw: '0x6869' }, signature }));
  });
});

describe('chain answers that cannot be used', () => {
  const NO_FEE = 'Could not estimate the network fee. Try again.';
  const withoutBaseFee = (block) => ({ ...block, baseFeePerGas: 'zz' });

  test('an estimate, balance or count the record could not hold ends the request before any review', async () => {
    for (const [method, kind, details, message] of [
      ['eth_estimateGas', 'answer', { result: '0x0' }, NO_FEE],
      ['eth_estimateGas', 'answer', { result: 'lots' }, 'Invalid transaction quantity.'],
      ['eth_getBlockByNumber', 'rewrite', { rewrite: withoutBaseFee }, NO_FEE],
      ['eth_getBalance', 'answer', { result: 10 ** 20 }, 'Invalid transaction quantity.'],
      ['eth_getTransactionCount', 'answer', { result: `0x${'f'.repeat(16)}` }, 'Transaction quantity is too large.'],
    ]) {
      const w = wallet();
      front.fault(method, kind, details);
      await assert.rejects(w.run('eth_sendTransaction', transfer()), { message }, `${method} ${kind}`);
      front.clear();
      assert.equal(w.stored(), null, method);
      assert.equal(w.reviews.length, 0, method);
      // Nothing was left behind that could hold up the account's next send.
      assert.equal((await mined(await w.run('eth_sendTransaction', transfer(1n)))).status, 'success', method);
      await chain.revert(snapshot);
      snapshot = await chain.snapshot();
    }
    assert.equal(rawSends().length, 5);
  });

  test('an endpoint error of 1.06 MB keeps its code and reaches the page cut short', async () => {
    const w = wallet();
    front.fault('eth_estimateGas', 'error', { message: `reverted: ${'x'.repeat(1_060_000)}`, once: true });
    const error = await w.run('eth_sendTransaction', transfer()).catch((e) => e);
    assert.equal(error.code, -32000);
    assert.equal(error.message, `reverted: ${'x'.repeat(990)}…`);
    assert.equal((await mined(await w.run('eth_sendTransaction', transfer()))).status, 'success');
  });

  test('a chain copy without value leaves a bare record unresolved; the same request still recovers it', async () => {
    const w = wallet();
    const hash = await w.run('eth_sendTransaction', transfer(5n));
    const { transaction, ...bare } = w.stored();
    const older = wallet({ initial: { [broadcastKey(4663, account.address)]: JSON.stringify(bare) } });
    front.fault('eth_getTransactionByHash', 'rewrite', { rewrite: ({ value, ...found }) => found });
    await assert.rejects(older.run('kivo_transactionJournal', [{ account: account.address, chainId: '0x1237' }]), {
      code: -32003,
      message: `Transaction outcome is unresolved. Check ${hash} on this network before retrying. Do not submit a replacement until this hash is reconciled.`,
    });
    assert.deepEqual(older.stored(), bare);
    assert.equal(await older.run('eth_sendTransaction', transfer(5n)), hash);
    assert.equal(older.reviews.at(-1).title, 'RECOVER TRANSACTION');
  });

  test('a cancellation whose raised fees the record could not hold is refused before its review', async () => {
    await withAutomineOff();
    const w = wallet();
    await w.run('eth_sendTransaction', transfer());
    const recorded = w.stored();
    front.fault('eth_maxPriorityFeePerGas', 'answer', { result: `0x${'f'.repeat(64)}` });
    await assert.rejects(
      w.run('kivo_recoverTransaction', [{ account: account.address, chainId: '0x1237', broadcast: recorded, action: 'cancel' }]),
      { message: 'Could not estimate cancellation fees.' },
    );
    assert.equal(w.reviews.length, 1);
    assert.deepEqual(w.stored(), recorded);
  });
});
