import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ADDRESS, createHandlerBed, deferred, settle } from './fixtures/handler-bed.mjs';
import { WalletRequestHandler } from '../../../web/wallet/request-handler.js';

const refusal = (code, message) => (error) => {
  assert.ok(error instanceof Error);
  assert.deepEqual({ code: error.code, message: error.message }, { code, message });
  return true;
};
const STALE = refusal(4001, 'Wallet session changed or expired. Try again.');
const BUSY_SIGNING = refusal(-32002, 'Finish the current wallet request first.');

test('a handler needs at least one chain', () => {
  assert.throws(() => new WalletRequestHandler([], {}), { message: 'No wallet chains configured.' });
});

test('account, chain-id and unknown methods', async () => {
  const locked = createHandlerBed({ account: null });
  const unlocked = createHandlerBed();
  assert.deepEqual(await locked.request('eth_accounts'), []);
  assert.deepEqual(await unlocked.request('eth_accounts'), [ADDRESS]);
  assert.deepEqual(await locked.request('eth_requestAccounts'), [ADDRESS]);
  assert.equal(await locked.request('eth_chainId'), '0x1237');
  assert.equal(await locked.request('net_version'), '4663');
  for (const method of ['eth_sign', 'eth_signTransaction', 'toString', 'kivo_openWallet']) {
    await assert.rejects(unlocked.request(method), refusal(4200, `Unsupported wallet method: ${method}`));
  }
  assert.equal(unlocked.forwarded.length + unlocked.signingCalls.length, 0);
});

test('chain selection accepts only chain 4663 as a hexadecimal quantity', async () => {
  const cases = [
    [[{ chainId: '0x1237' }], null],
    [[{ chainId: '0X001237', chainName: 'ignored', rpcUrls: ['https://elsewhere.invalid'] }], null],
    [[{ chainId: '0x1' }], refusal(4902, 'This network is not supported by kivo.stall.')],
    [[{ chainId: 4663 }], refusal(undefined, 'Invalid transaction quantity.')],
    [[{}], refusal(undefined, 'Invalid transaction quantity.')],
    [['0x1237'], refusal(undefined, 'Invalid chain.')],
    [[], refusal(undefined, 'Invalid chain.')],
  ];
  for (const method of ['wallet_switchEthereumChain', 'wallet_addEthereumChain']) {
    const bed = createHandlerBed();
    for (const [params, expected] of cases) {
      if (expected === null) assert.equal(await bed.request(method, params), null, JSON.stringify(params));
      else await assert.rejects(bed.request(method, params), expected, JSON.stringify(params));
    }
    assert.deepEqual(bed.changes, [4663, 4663]);
    assert.equal(bed.handler.chainId, 4663);
  }
});

test('one signing request at a time; reads, accounts and chain ids are answered meanwhile', async () => {
  const bed = createHandlerBed();
  const first = bed.request('eth_sendTransaction', [{ from: ADDRESS }]);
  await settle();
  assert.equal(bed.reviews.length, 1, 'the first request waits in its review');
  assert.equal(bed.handler.signing, true);

  await assert.rejects(bed.request('eth_sendTransaction', [{ from: ADDRESS }]), BUSY_SIGNING);
  await assert.rejects(bed.request('personal_sign', ['0x00', ADDRESS]), BUSY_SIGNING);
  await assert.rejects(
    bed.request('wallet_switchEthereumChain', [{ chainId: '0x1237' }]),
    refusal(undefined, 'Finish the current wallet request first.'),
  );
  assert.equal(await bed.request('eth_blockNumber'), '0x10');
  assert.deepEqual(await bed.request('eth_accounts'), [ADDRESS]);
  assert.equal(await bed.request('eth_chainId'), '0x1237');

  bed.reviews[0].resolve();
  assert.equal(await first, 'eth_sendTransaction signed');
  assert.equal(bed.handler.signing, false);
  const [call] = bed.signingCalls;
  assert.deepEqual([call.method, call.params, call.account.address, call.chain.id],
                   ['eth_sendTransaction', [{ from: ADDRESS }], ADDRESS, 4663]);
  assert.deepEqual(bed.forwarded, [{ chain: 4663, method: 'eth_blockNumber', params: [] }]);
});

test('a signing request ends its turn however it ends, and uses the review step it was given', async () => {
  const bed = createHandlerBed();
  const rejected = bed.request('personal_sign', ['0x00', ADDRESS]);
  await settle();
  bed.reviews[0].reject(Object.assign(new Error('Wallet request cancelled.'), { code: 4001 }));
  await assert.rejects(rejected, refusal(4001, 'Wallet request cancelled.'));
  assert.equal(bed.handler.signing, false);

  const own = [];
  const result = await bed.request('eth_sendTransaction', [{}], async (request) => own.push(request));
  assert.equal(result, 'eth_sendTransaction signed');
  assert.equal(own.length, 1);
  assert.equal(bed.reviews.length, 1, 'the host review was not used');

  bed.account = null;
  await assert.rejects(bed.request('personal_sign', []), refusal(4100, 'Log in to your wallet first.'));
  assert.equal(bed.handler.signing, false);
});

test('signing requests and chain selection arriving during a journal read wait for it', async () => {
  const bed = createHandlerBed();
  const journal = bed.request('kivo_transactionJournal', []);
  await settle();
  const readPromise = bed.handler.journalRead;
  assert.ok(readPromise instanceof Promise);
  const waiting = [bed.request('personal_sign', []), bed.request('eth_sendTransaction', [{}])];
  const switching = bed.request('wallet_switchEthereumChain', [{ chainId: '0x1237' }]);
  await settle();
  assert.equal(bed.reviews.length, 1, 'nothing got past the journal read');

  bed.reviews[0].resolve();
  assert.equal(await journal, 'kivo_transactionJournal signed');
  assert.equal(bed.handler.journalRead, null);
  // The first waiter takes the signing turn; the later ones find it taken.
  await assert.rejects(waiting[1], BUSY_SIGNING);
  await assert.rejects(switching, refusal(undefined, 'Finish the current wallet request first.'));
  await settle();
  assert.equal(bed.reviews.length, 2);
  bed.reviews[1].resolve();
  assert.equal(await waiting[0], 'personal_sign signed');
});

test('the 120 s rule on the clock, for every method but eth_requestAccounts', async () => {
  const bed = createHandlerBed();
  // A step that ends exactly at the deadline still passes; one that ends past it does not.
  for (const [elapsed, expected] of [[120_000, [ADDRESS]], [120_001, STALE]]) {
    bed.accountGate = deferred();
    const accounts = bed.request('eth_accounts');
    bed.now += elapsed;
    bed.accountGate.resolve();
    if (Array.isArray(expected)) assert.deepEqual(await accounts, expected);
    else await assert.rejects(accounts, expected);
  }

  bed.connectGate = deferred();
  const connect = bed.request('eth_requestAccounts');
  bed.now += 30 * 60_000;
  bed.connectGate.resolve();
  assert.deepEqual(await connect, [ADDRESS]);

  // Inside the signing path: the test after the review sees the elapsed time.
  const signing = bed.request('personal_sign', []);
  await settle();
  bed.now += 120_001;
  bed.reviews.at(-1).resolve();
  await assert.rejects(signing, STALE);
  assert.equal(bed.handler.signing, false);
});

test('a changed epoch or an inactive market page makes a running request stale', async () => {
  for (const change of [(bed) => (bed.epoch += 1), (bed) => (bed.active = false)]) {
    for (const method of ['eth_accounts', 'eth_requestAccounts']) {
      const bed = createHandlerBed();
      bed.accountGate = bed.connectGate = deferred();
      const request = bed.request(method);
      change(bed);
      bed.accountGate.resolve();
      await assert.rejects(request, STALE, method);
    }
  }
  const inactive = createHandlerBed();
  inactive.active = false;
  for (const method of ['eth_chainId', 'eth_blockNumber', 'personal_sign']) {
    await assert.rejects(inactive.request(method), refusal(4001, 'Open kivo.stall to continue.'));
  }
});

test('read-only calls pass their parameters and the answer through unchanged', async () => {
  const answer = { blockHash: '0xab', logs: [{ data: '0x' }] };
  const bed = createHandlerBed({ forward: () => answer });
  const params = [{ fromBlock: '0x0', address: ADDRESS, topics: [null] }];
  assert.equal(await bed.request('eth_getLogs', params), answer);
  assert.equal(bed.forwarded[0].params, params);
  // A read waits for neither the signing turn nor the journal read.
  const journal = bed.request('kivo_transactionJournal', []);
  await settle();
  assert.equal(await bed.request('eth_gasPrice'), answer);
  bed.reviews[0].resolve();
  await journal;
});
