import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { keccak256, parseTransaction } from 'viem';
import { privateKeyToAccount } from 'viem/accounts';
import {
  broadcastKey,
  checkReceipt,
  createBroadcastJournal,
  intentHash,
  recoverTransaction,
  replacementFee,
  unresolvedError,
} from '../../../web/wallet/journal.js';
import { signTransactionFields } from '../../../web/wallet/transactions.js';
import { createStorageClient } from '../../../web/wallet/storage.js';
import { createFakeStorageShell } from './fixtures/fake-storage-shell.mjs';

const ADDRESS = '0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266';
const KEY = `kivostall.broadcast.v1.4663.${ADDRESS.toLowerCase()}`;
const HASH = `0x${'a1'.repeat(32)}`;
const UNREADABLE =
  'Pending transaction storage could not be read. Do not resubmit until the previous transaction is reconciled.';

const RECEIPT = {
  hash: HASH,
  intent: `0x${'b2'.repeat(32)}`,
  nonce: 7,
  gas: '0x5208',
  maxFeePerGas: '0x50',
  maxPriorityFeePerGas: '0x8',
  transaction: { to: '0x70997970C51812dc3A010C7d01b50e0d17dc79C8', value: '0x1', data: '0x' },
};

function journalOver(initial = {}) {
  const shell = createFakeStorageShell(initial);
  return { shell, journal: createBroadcastJournal(createStorageClient(shell.invoke)) };
}

const passes = () => undefined;

test('the record key is the chain id and the lower-case address', () => {
  assert.equal(broadcastKey(4663, ADDRESS), KEY);
});

describe('checkReceipt', () => {
  for (const [name, change, message] of [
    ['not an object', () => [1], 'Invalid broadcast receipt.'],
    ['a fractional nonce', (r) => ({ ...r, nonce: 1.5 }), 'Invalid broadcast receipt.'],
    ['a negative nonce', (r) => ({ ...r, nonce: -1 }), 'Invalid broadcast receipt.'],
    ['a nonce as text', (r) => ({ ...r, nonce: '7' }), 'Invalid broadcast receipt.'],
    ['a hash that is not hexadecimal', (r) => ({ ...r, hash: `0x${'zz'.repeat(32)}` }), 'Invalid hex data.'],
    ['a short hash', (r) => ({ ...r, hash: '0xabcd' }), 'Invalid broadcast receipt.'],
    ['a short intent', (r) => ({ ...r, intent: '0x' }), 'Invalid broadcast receipt.'],
    ['zero gas', (r) => ({ ...r, gas: '0x0' }), 'Invalid broadcast receipt.'],
    ['gas as a number', (r) => ({ ...r, gas: 21000 }), 'Invalid transaction quantity.'],
    ['a priority fee above the maximum', (r) => ({ ...r, maxPriorityFeePerGas: '0x51' }), 'Invalid broadcast receipt.'],
    ['a fee of 2^256', (r) => ({ ...r, maxFeePerGas: `0x1${'0'.repeat(64)}` }), 'Transaction quantity is too large.'],
    ['a null transaction', (r) => ({ ...r, transaction: null }), 'Invalid recovery transaction.'],
    ['odd call data', (r) => ({ ...r, transaction: { ...r.transaction, data: '0xabc' } }), 'Invalid hex data.'],
    [
      'call data over 32,768 bytes',
      (r) => ({ ...r, transaction: { ...r.transaction, data: `0x${'00'.repeat(32_769)}` } }),
      'Invalid recovery transaction.',
    ],
    ['a value without 0x', (r) => ({ ...r, transaction: { ...r.transaction, value: '1' } }), 'Invalid transaction quantity.'],
    ['a miscased address', (r) => ({ ...r, transaction: { ...r.transaction, to: r.transaction.to.toUpperCase().replace('0X', '0x') } }), 'Invalid wallet address.'],
  ]) {
    test(`refuses ${name}`, () => {
      assert.throws(() => checkReceipt(change(structuredClone(RECEIPT))), { message });
    });
  }

  test('keeps the seven members in order with their texts as given, and drops the rest', () => {
    const handedIn = {
      extra: 1,
      ...RECEIPT,
      hash: HASH.toUpperCase().replace('0X', '0x'),
      transaction: { data: '0xABCD', extra: true, value: '0X01', to: RECEIPT.transaction.to },
    };
    const checked = checkReceipt(handedIn);
    assert.equal(
      JSON.stringify(checked),
      JSON.stringify({ ...RECEIPT, hash: handedIn.hash, transaction: { to: RECEIPT.transaction.to, value: '0X01', data: '0xABCD' } }),
    );
  });

  test('a receipt without a transaction passes, data of exactly 32,768 bytes too', () => {
    const { transaction, ...bare } = RECEIPT;
    assert.deepEqual(checkReceipt(bare), bare);
    const largest = { ...RECEIPT, transaction: { ...transaction, data: `0x${'00'.repeat(32_768)}` } };
    assert.equal(checkReceipt(largest).transaction.data.length, 65_538);
  });
});

test('the intent ignores letter case and names gas only when the request gave it', () => {
  const request = { chainId: 4663, from: ADDRESS, to: RECEIPT.transaction.to, value: 10n, data: '0xAbCd' };
  const lowered = { ...request, from: ADDRESS.toLowerCase(), to: request.to.toLowerCase(), data: '0xabcd' };
  assert.equal(intentHash(request), intentHash(lowered));
  assert.match(intentHash(request), /^0x[0-9a-f]{64}$/);
  assert.notEqual(intentHash(request), intentHash({ ...request, gas: 21000n }));
  assert.notEqual(intentHash(request), intentHash({ ...request, value: 11n }));
});

test('a replacement fee is the estimate or the previous fee raised by an eighth and one wei', () => {
  for (const [estimate, previous, expected] of [
    [50n, 80n, 91n],
    [5n, 8n, 10n],
    [200n, 80n, 200n],
    [20n, 8n, 20n],
    [0n, 0n, 1n],
  ]) {
    assert.equal(replacementFee(estimate, previous), expected, `${estimate}, ${previous}`);
  }
});

test('the unresolved outcome names the hash with code -32003', () => {
  const error = unresolvedError(HASH);
  assert.equal(error.code, -32003);
  assert.equal(
    error.message,
    `Transaction outcome is unresolved. Check ${HASH} on this network before retrying. Do not submit a replacement until this hash is reconciled.`,
  );
});

describe('journal operations', () => {
  test('a written record reads back as written, in member order and without white space', async () => {
    const { shell, journal } = journalOver();
    await journal.writeReceipt(4663, ADDRESS, { ...RECEIPT, extra: 'dropped' });
    assert.equal(shell.values.get(KEY), JSON.stringify(RECEIPT));
    assert.deepEqual(await journal.readReceipt(4663, ADDRESS), RECEIPT);
    await journal.clearReceipt(4663, ADDRESS);
    await journal.clearReceipt(4663, ADDRESS);
    assert.equal(await journal.readReceipt(4663, ADDRESS), null);
  });

  test('a damaged record is one message whatever is wrong with it', async () => {
    for (const text of ['{"hash":', '[]', JSON.stringify({ ...RECEIPT, gas: '0x0' })]) {
      const { journal } = journalOver({ [KEY]: text });
      await assert.rejects(journal.readReceipt(4663, ADDRESS), { message: UNREADABLE });
    }
  });

  test('a storage refusal passes as the native record itself', async () => {
    const { shell, journal } = journalOver();
    const record = shell.refuse('storage_get', 'Storage unavailable.');
    await assert.rejects(journal.readReceipt(4663, ADDRESS), (error) => error === record);
    const setRecord = shell.refuse('storage_set', 'Storage unavailable.');
    await assert.rejects(journal.writeReceipt(4663, ADDRESS, RECEIPT), (error) => error === setRecord);
  });

  test('a write for an address that is no address is refused before storage is touched', async () => {
    const { shell, journal } = journalOver();
    await assert.rejects(journal.writeReceipt(4663, ADDRESS.toUpperCase(), RECEIPT), { message: 'Invalid wallet address.' });
    assert.deepEqual(shell.calls, []);
  });

  test('acknowledging removes only the record of that hash, ignoring case', async () => {
    const { shell, journal } = journalOver({ [KEY]: JSON.stringify(RECEIPT) });
    await journal.acknowledgeReceipt(4663, ADDRESS, `0x${'a2'.repeat(32)}`, passes);
    assert.ok(shell.values.has(KEY));
    await journal.acknowledgeReceipt(4663, ADDRESS, HASH.toUpperCase().replace('0X', '0x'), passes);
    assert.ok(!shell.values.has(KEY));
    await journal.acknowledgeReceipt(4663, ADDRESS, HASH, passes);
  });

  test('acknowledging keeps the record when the request turned stale or the record is damaged', async () => {
    const stale = journalOver({ [KEY]: JSON.stringify(RECEIPT) });
    const staleError = new Error('stale');
    await assert.rejects(
      stale.journal.acknowledgeReceipt(4663, ADDRESS, HASH, () => {
        throw staleError;
      }),
      (error) => error === staleError,
    );
    assert.ok(stale.shell.values.has(KEY));
    const damaged = journalOver({ [KEY]: '{' });
    await assert.rejects(damaged.journal.acknowledgeReceipt(4663, ADDRESS, HASH, passes), { message: UNREADABLE });
    assert.equal(damaged.shell.values.get(KEY), '{');
  });

  test('a record the reader would refuse is never written', async () => {
    for (const [change, message] of [
      [{ gas: '0x0' }, 'Invalid broadcast receipt.'],
      [{ maxPriorityFeePerGas: '0x51' }, 'Invalid broadcast receipt.'],
      [{ maxFeePerGas: `0x1${'0'.repeat(64)}` }, 'Transaction quantity is too large.'],
      [{ hash: undefined }, 'Invalid hex data.'],
      [{ nonce: 2 ** 53 }, 'Invalid broadcast receipt.'],
    ]) {
      const { shell, journal } = journalOver();
      await assert.rejects(journal.writeReceipt(4663, ADDRESS, { ...RECEIPT, ...change }), { message }, JSON.stringify(change));
      assert.deepEqual(shell.calls, []);
    }
  });

  test('writes, removals and acknowledgements run one at a time in call order, past failures', async () => {
    const { shell, journal } = journalOver();
    const release = shell.hold('storage_set');
    const first = journal.writeReceipt(4663, ADDRESS, RECEIPT);
    const acknowledgement = journal.acknowledgeReceipt(4663, ADDRESS, HASH, passes);
    const removal = journal.clearReceipt(4663, ADDRESS);
    const second = journal.writeReceipt(4663, ADDRESS, { ...RECEIPT, nonce: 8 });
    await new Promise((resolve) => setTimeout(resolve, 20));
    // Only the first write has reached storage; the acknowledgement's read and the removal wait
    // behind it.
    assert.deepEqual(
      shell.calls.map(({ command }) => command),
      ['storage_set'],
    );
    release();
    await Promise.all([first, acknowledgement, removal, second]);
    assert.deepEqual(
      shell.calls.map(({ command }) => command),
      ['storage_set', 'storage_get', 'storage_delete', 'storage_delete', 'storage_set'],
    );
    assert.equal(JSON.parse(shell.values.get(KEY)).nonce, 8);

    const record = shell.refuse('storage_delete', 'Storage unavailable.');
    const failing = journal.clearReceipt(4663, ADDRESS);
    const after = journal.writeReceipt(4663, ADDRESS, RECEIPT);
    await assert.rejects(failing, (error) => error === record);
    await after;
    assert.equal(JSON.parse(shell.values.get(KEY)).nonce, 7);
  });
});

describe('recoverTransaction', () => {
  // The first account of the usual development mnemonic, ADDRESS above.
  const account = privateKeyToAccount('0xac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80');
  const chain = { id: 4663, name: 'Robinhood Chain' };

  // A record of a real signature at maximum fee 80 wei and priority fee 8 wei, and a chain whose
  // estimate is `fees` and whose latest count has not reached the recorded nonce.
  async function recording() {
    const { transaction } = RECEIPT;
    const fields = {
      chainId: 4663, nonce: 7, to: transaction.to, value: 1n, data: '0x', gas: 21_000n, maxFeePerGas: 80n, maxPriorityFeePerGas: 8n,
    };
    return { ...RECEIPT, hash: (await signTransactionFields(account, fields)).hash };
  }
  const chainWith = (fees, sent) => ({
    read: {
      request: async ({ method }) => (method === 'eth_getTransactionCount' ? '0x7' : assert.fail(method)),
      estimateFeesPerGas: async () => fees,
    },
    broadcast: {
      request: async ({ params: [serialized] }) => {
        sent.push(parseTransaction(serialized));
        return keccak256(serialized);
      },
    },
  });

  test('a cancellation offers the estimate or the recorded fees raised by an eighth and one wei', async () => {
    for (const [estimate, offered, maxNetworkFee] of [
      [{ maxFeePerGas: 50n, maxPriorityFeePerGas: 5n }, [91n, 10n], '0.000000000001911 ETH'],
      [{ maxFeePerGas: 200n, maxPriorityFeePerGas: 20n }, [200n, 20n], '0.0000000000042 ETH'],
    ]) {
      const receipt = await recording();
      const { shell, journal } = journalOver({ [KEY]: JSON.stringify(receipt) });
      const sent = [];
      const reviews = [];
      const hash = await recoverTransaction({
        chain, account, receipt, action: 'cancel', reviewStep: async (review) => reviews.push(review), test: passes,
        stored: receipt, clients: chainWith(estimate, sent), journal,
      });
      const [cancellation] = sent;
      assert.deepEqual(
        [cancellation.maxFeePerGas, cancellation.maxPriorityFeePerGas, cancellation.gas, cancellation.nonce, cancellation.to, cancellation.value],
        [...offered, 21_000n, 7, account.address.toLowerCase(), undefined],
      );
      const stored = JSON.parse(shell.values.get(KEY));
      assert.equal(stored.hash, hash);
      assert.deepEqual([stored.maxFeePerGas, stored.maxPriorityFeePerGas], offered.map((fee) => `0x${fee.toString(16)}`));
      assert.deepEqual(reviews[0].rows.at(-1), { label: 'MAX NETWORK FEE', value: maxNetworkFee });
    }
  });
});
