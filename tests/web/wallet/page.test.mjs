// The wallet page in a browser: start-up in its order, the epoch tests of every message, the
// cancel message, and the one wallet_result + wallet_finished pair each request gets.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { encodeFunctionData } from 'viem';
import { marketAbi } from '../../../web/wallet/trade-guard.js';
import { answered, startPageBed } from './fixtures/page-bed.mjs';

const ADDRESS = '0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266';
const CONNECTED = {
  'kivostall.wallet.active.v1': '1',
  'kivostall.wallet.v1': JSON.stringify({ kind: 'mnemonic', value: 'test test test test test test test test test test test junk' }),
};
const CANCELLED = { code: 4001, message: 'Wallet request cancelled.' };
const BUSY = { code: -32002, message: 'Finish the current wallet request first.' };

let beds;
before(async () => {
  beds = await startPageBed();
});
after(() => beds?.close());

// Registered, with its connection restored and reported.
async function readyPage(options) {
  const bed = await beds.openPage(options);
  await bed.waitFor((call) => call.command === 'wallet_ready');
  await bed.waitFor((call) => call.command === 'wallet_session');
  return bed;
}

const commands = (bed) => bed.calls.map((call) => call.command);
let nextId = 1;
const message = (method, params = [], epoch = 0) => ({ id: nextId++, epoch, method, params });

test('start-up registers the channel beside restoring the connection, which every request waits for', async (t) => {
  for (const [storage, session] of [
    [{}, { address: null, connected: false }],
    [CONNECTED, { address: ADDRESS, connected: true }],
    // A flag without a stored secret is not a connection.
    [{ 'kivostall.wallet.active.v1': '1' }, { address: null, connected: false }],
    [{ ...CONNECTED, 'kivostall.wallet.active.v1': '0' }, { address: null, connected: false }],
  ]) {
    const bed = await beds.openPage({ entry: 'main', storage });
    t.after(bed.close);
    await bed.waitFor((call) => call.command === 'wallet_session');
    await bed.waitFor((call) => call.command === 'wallet_ready');
    const own = bed.calls.filter((call) => call.command !== 'wallet_contracts');
    assert.deepEqual(own.map((call) => call.command).filter((c) => !c.startsWith('storage_')).sort(),
                     ['wallet_context', 'wallet_ready', 'wallet_session']);
    assert.equal(own[0].command, 'wallet_context');
    assert.deepEqual(bed.calls.find((call) => call.command === 'wallet_session').args, session);
    assert.deepEqual(bed.calls.find((call) => call.command === 'wallet_ready').args, { channel: 'channel:1' });
    assert.equal(commands(bed).filter((c) => c === 'wallet_contracts').length, 1);
    assert.deepEqual(bed.errors, []);
  }

  // A store that waits for the user to unlock it holds the restore, not the registration; the
  // request that came meanwhile is answered once the store has answered.
  let release;
  const bed = await beds.openPage({ storage: CONNECTED, beforeLoad: (bed) => (release = bed.hold('storage_get')) });
  t.after(bed.close);
  await bed.waitFor((call) => call.command === 'wallet_ready');
  assert.ok(!commands(bed).includes('wallet_session'));
  const request = message('eth_accounts');
  await bed.deliver(request);
  release();
  const [result] = await bed.answers(request.id);
  assert.deepEqual(result.args.result, [ADDRESS]);
});

test('a start-up that cannot reach the native side shows the unavailable pane and never registers', async (t) => {
  const unreadable = { code: -32603, message: 'Wallet storage could not be read.' };
  const bed = await beds.openPage({ beforeLoad: (bed) => bed.refuse('wallet_context', unreadable) });
  t.after(bed.close);
  await bed.waitFor((call) => call.command === 'wallet_visible');
  assert.deepEqual(bed.calls.find((call) => call.command === 'wallet_visible').args, { visible: true });
  assert.equal(await bed.page.evaluate(() => window.__bed.unavailable), 1);
  assert.ok(!commands(bed).includes('wallet_ready'));
  // The contract approvals' failure is dropped.
  const approvals = await beds.openPage({ beforeLoad: (bed) => bed.refuse('wallet_contracts', unreadable) });
  t.after(approvals.close);
  await approvals.waitFor((call) => call.command === 'wallet_ready');
});

test('a connection that cannot be restored fails each request with the store\'s error until it can', async (t) => {
  const unreadable = { code: -32602, message: 'Wallet storage could not be read. Unlock your system credential store.' };
  for (const refused of ['storage_get', 'wallet_session']) {
    const bed = await beds.openPage({ storage: CONNECTED, beforeLoad: (bed) => bed.refuse(refused, unreadable) });
    t.after(bed.close);
    await bed.waitFor((call) => call.command === 'wallet_ready');
    const first = message('eth_accounts');
    await bed.deliver(first);
    const [failed] = await bed.answers(first.id);
    assert.deepEqual(failed.args.failure, { code: -32602, message: 'The local wallet could not complete this request.' }, refused);
    assert.equal(await bed.page.evaluate(() => window.__bed.unavailable), 0);
    bed.refusals.delete(refused);
    const second = message('eth_accounts');
    await bed.deliver(second);
    const [answered] = await bed.answers(second.id);
    assert.deepEqual(answered.args.result, [ADDRESS], refused);
  }
});

test('every message is answered once and reported finished, with the epoch tests first', async (t) => {
  const bed = await readyPage({ entry: 'main' });
  t.after(bed.close);
  const cases = [
    [message('eth_chainId'), { result: '0x1237' }],
    [message('eth_accounts'), { result: [] }],
    [message('eth_sign', ['0x00', ADDRESS]), { failure: { code: 4200, message: 'Unsupported wallet method: eth_sign' } }],
    [message('wallet_switchEthereumChain', [{ chainId: '0x1' }]),
     { failure: { code: 4902, message: 'This network is not supported by kivo.stall.' } }],
    [message('personal_sign', ['0x00', ADDRESS]), { failure: { code: 4100, message: 'Log in to your wallet first.' } }],
  ];
  for (const [request, outcome] of cases) {
    await bed.deliver(request);
    assert.deepEqual(await bed.answers(request.id), answered(request.id, 0, outcome), request.method);
  }
  // The wallet dialog answers what it ends with: closed, the request is cancelled.
  const open = message('kivo_openWallet');
  await bed.deliver(open);
  await bed.page.click('#close');
  assert.deepEqual(await bed.answers(open.id), answered(open.id, 0, { failure: CANCELLED }));

  // A message of an older epoch, or one arriving while the market page is not active.
  bed.context.epoch = 1;
  const stale = message('eth_chainId', [], 0);
  await bed.deliver(stale);
  assert.deepEqual(await bed.answers(stale.id), answered(stale.id, 0, { failure: CANCELLED }));
  bed.context = { active: false, epoch: 1 };
  const inactive = message('eth_chainId', [], 1);
  await bed.deliver(inactive);
  assert.deepEqual(await bed.answers(inactive.id), answered(inactive.id, 1, { failure: CANCELLED }));
  assert.deepEqual(bed.errors, []);
});

test('kivo_disconnect with nothing connected clears the flag, reports no account and answers null', async (t) => {
  for (const storage of [{}, CONNECTED]) {
    const bed = await readyPage({ entry: 'main', storage });
    t.after(bed.close);
    const disconnect = message('kivo_disconnect');
    const from = bed.calls.length;
    await bed.deliver(disconnect);
    assert.deepEqual(await bed.answers(disconnect.id), answered(disconnect.id, 0, { result: null }));
    assert.deepEqual(bed.calls.slice(from + 1, from + 3), [
      { command: 'storage_set', args: { key: 'kivostall.wallet.active.v1', value: '0' } },
      { command: 'wallet_session', args: { address: null, connected: false } },
    ]);
    const accounts = message('eth_accounts');
    await bed.deliver(accounts);
    assert.deepEqual(await bed.answers(accounts.id), answered(accounts.id, 0, { result: [] }));
  }
});

test('while a transaction waits in its review, reads are answered and a second one is refused at once', async (t) => {
  const bed = await readyPage({ storage: CONNECTED });
  t.after(bed.close);
  const first = message('eth_sendTransaction', [{ from: ADDRESS, to: ADDRESS }]);
  await bed.deliver(first);
  await bed.page.waitForFunction(() => window.__bed.dialogs.some((dialog) => dialog.open));

  const second = message('eth_sendTransaction', [{ from: ADDRESS, to: ADDRESS }]);
  const read = message('eth_blockNumber');
  const accounts = message('eth_accounts');
  await Promise.all([bed.deliver(second), bed.deliver(read), bed.deliver(accounts)]);
  assert.deepEqual(await bed.answers(second.id), answered(second.id, 0, { failure: BUSY }));
  assert.deepEqual(await bed.answers(read.id), answered(read.id, 0, { result: '0x2a' }));
  assert.deepEqual(await bed.answers(accounts.id), answered(accounts.id, 0, { result: [ADDRESS] }));

  await bed.page.evaluate(() => window.__bed.approve());
  assert.deepEqual(await bed.answers(first.id), answered(first.id, 0, { result: 'eth_sendTransaction done' }));
});

test('a cancel message or a changed epoch closes the open dialog; its request answers with its own epoch', async (t) => {
  const bed = await readyPage({ storage: CONNECTED });
  t.after(bed.close);
  const opened = () => bed.page.waitForFunction((count) => window.__bed.dialogs.filter((d) => d.open).length === count, 1);

  const waiting = message('personal_sign', ['0x00', ADDRESS]);
  await bed.deliver(waiting);
  await opened();
  bed.context.epoch = 1;
  await bed.deliver({ id: 0, epoch: 1, method: 'cancel', params: [] });
  assert.deepEqual(await bed.answers(waiting.id), answered(waiting.id, 0, { failure: CANCELLED }));
  assert.equal(await bed.page.evaluate(() => window.__bed.page.knownEpoch), 1);
  assert.ok(!bed.calls.some((call) => call.args.id === 0), 'a cancel message is not answered');

  // Another request's context read finds the native epoch moved on before its cancel message
  // came: the dialog closes, and that request fails too.
  const signing = message('personal_sign', ['0x00', ADDRESS], 1);
  await bed.deliver(signing);
  await opened();
  bed.context.epoch = 2;
  const later = message('eth_chainId', [], 1);
  await bed.deliver(later);
  assert.deepEqual(await bed.answers(signing.id), answered(signing.id, 1, { failure: CANCELLED }));
  assert.deepEqual(await bed.answers(later.id), answered(later.id, 1, { failure: CANCELLED }));
  assert.equal(await bed.page.evaluate(() => window.__bed.page.knownEpoch), 2);
});

test('a read goes out beside the context check, and its answer waits for the check to pass', async (t) => {
  const bed = await readyPage();
  t.after(bed.close);
  const forwarded = () => bed.page.evaluate(() => window.__bed.forwarded.length);
  for (const [context, outcome] of [
    [{ active: true, epoch: 0 }, { result: '0x2a' }],
    [{ active: false, epoch: 0 }, { failure: CANCELLED }],
    [{ active: true, epoch: 1 }, { failure: CANCELLED }],
  ]) {
    const release = bed.hold('wallet_context');
    const before = await forwarded();
    const read = message('eth_blockNumber');
    await bed.deliver(read);
    await bed.page.waitForFunction((count) => window.__bed.forwarded.length > count, before);
    assert.ok(!bed.calls.some((call) => call.command === 'wallet_result' && call.args.id === read.id));
    bed.context = context;
    release();
    assert.deepEqual(await bed.answers(read.id), answered(read.id, 0, outcome), JSON.stringify(context));
    bed.context = { active: true, epoch: 0 };
  }
  assert.deepEqual(bed.errors, []);
});

test('a failed answer is followed by the failure record, and a failed report closes the open dialog', async (t) => {
  const bed = await readyPage({ storage: CONNECTED });
  t.after(bed.close);
  const waiting = message('personal_sign', ['0x00', ADDRESS]);
  await bed.deliver(waiting);
  await bed.page.waitForFunction(() => window.__bed.dialogs.some((dialog) => dialog.open));

  bed.refuse('wallet_result', { code: -32602, message: 'native text' });
  const refused = message('eth_chainId');
  await bed.deliver(refused);
  await bed.answers(refused.id);
  assert.deepEqual(bed.calls.filter((call) => call.args.id === refused.id), [
    { command: 'wallet_result', args: { id: refused.id, epoch: 0, result: '0x1237', failure: null } },
    { command: 'wallet_result', args: { id: refused.id, epoch: 0, result: null,
                                        failure: { code: -32602, message: 'The local wallet could not complete this request.' } } },
    { command: 'wallet_finished', args: { id: refused.id } },
  ]);
  // The failed answer closed the dialog: the waiting request ends with the cancel error.
  await bed.answers(waiting.id);
  assert.deepEqual(await bed.page.evaluate(() => window.__bed.closed.at(-1)), { open: true, ...CANCELLED });
  assert.equal(await bed.page.evaluate(() => window.__bed.dialogs[0].open), false);
});

test('every request is answered within the shell\'s argument limit, whatever the endpoint sends', async (t) => {
  const bed = await readyPage();
  t.after(bed.close);
  // The largest arguments the shell takes: a personal_sign at its parameter limit.
  bed.limitArguments(1_051_684);
  const nodeError = (details) => {
    window.__bed.rpc = async () => {
      throw Object.assign(new Error('RPC Request failed.'), { name: 'RpcRequestError', code: 3, details });
    };
  };
  const LOST = { code: -32000, message: 'The local wallet could not complete this request.' };
  const outcomes = async (request) => {
    await bed.deliver(request);
    return (await bed.answers(request.id)).map(({ command, args }) => (command === 'wallet_result' ? args.failure ?? 'result' : command));
  };

  // An error message of 1.06 MB keeps its code and its first 1,000 characters.
  await bed.page.evaluate(nodeError, 'x'.repeat(1_060_000));
  assert.deepEqual(await outcomes(message('eth_call', [{}])),
                   [{ code: 3, message: `${'x'.repeat(1_000)}…` }, 'wallet_finished']);
  // A surrogate pair at the cut is not split.
  await bed.page.evaluate(nodeError, `${'x'.repeat(999)}😀${'x'.repeat(10)}`);
  assert.deepEqual(await outcomes(message('eth_call', [{}])),
                   [{ code: 3, message: `${'x'.repeat(999)}…` }, 'wallet_finished']);
  // A result of that size cannot be carried: the record of the refusal answers instead.
  await bed.page.evaluate(() => (window.__bed.rpc = async () => `0x${'ab'.repeat(530_000)}`));
  assert.deepEqual(await outcomes(message('eth_call', [{}])), ['result', LOST, 'wallet_finished']);
  // So does a failure whose record the shell refuses.
  bed.limitArguments(600);
  await bed.page.evaluate(nodeError, 'y'.repeat(2_000));
  assert.deepEqual(await outcomes(message('eth_call', [{}])),
                   [{ code: 3, message: `${'y'.repeat(1_000)}…` }, LOST, 'wallet_finished']);
  assert.deepEqual(bed.errors, []);
});

test('the trade guard refuses an unverifiable purchase before the handler and asks first for a sale', async (t) => {
  const bed = await readyPage({ storage: CONNECTED });
  t.after(bed.close);
  const market = '0x00000000000000000000000000000000000a0001';
  const deadline = BigInt(Math.floor(Date.now() / 1000) + 60);
  const send = (functionName, args) =>
    message('eth_sendTransaction', [
      { from: ADDRESS, to: market, data: encodeFunctionData({ abi: marketAbi, functionName, args }) },
    ]);
  const purchase = ['buySealed', [1n, 1, 1n, deadline]];
  const sale = ['sellSealed', [1n, 3, 0n, deadline, ADDRESS]];

  // Without approvals (the bed answers wallet_contracts with null) a purchase is refused at once,
  // and a sale is not recognised as one: it gets the ordinary review.
  const refused = send(...purchase);
  await bed.deliver(refused);
  const unverified = { code: -32000, message: 'This trade could not be verified. Refresh the market and try again.' };
  assert.deepEqual(await bed.answers(refused.id), answered(refused.id, 0, { failure: unverified }));
  const ordinary = send(...sale);
  await bed.deliver(ordinary);
  await bed.page.waitForFunction(() => window.__bed.dialogs.some((dialog) => dialog.open));
  assert.equal(await bed.page.evaluate(() => window.__bed.dialogs[0].request.title), 'CONFIRM TRANSACTION');
  await bed.page.evaluate(() => window.__bed.approve());
  await bed.answers(ordinary.id);

  bed.answer('wallet_contracts', {
    revision: 1,
    expiresAt: Math.floor(Date.now() / 1000) + 3600,
    runtimes: [{ id: 'r', market, codeHashes: {} }],
  });
  const confirmed = send(...sale);
  await bed.deliver(confirmed);
  await bed.page.waitForFunction(() => window.__bed.dialogs.some((dialog) => dialog.open));
  assert.deepEqual(await bed.page.evaluate(() => window.__bed.dialogs[1].request), {
    title: 'Confirm sale',
    rows: [
      { label: 'QUANTITY', value: '3' },
      { label: 'METHOD', value: 'eth_sendTransaction' },
    ],
  });
  await bed.page.evaluate(() => window.__bed.approve());
  assert.deepEqual(await bed.answers(confirmed.id), answered(confirmed.id, 0, { result: 'eth_sendTransaction done' }));
  assert.equal(await bed.page.evaluate(() => window.__bed.dialogs.length), 2);
  assert.deepEqual(bed.errors, []);
});
