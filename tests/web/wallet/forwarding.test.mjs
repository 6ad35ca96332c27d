// Read-only calls forwarded by the request handler to a real chain (anvil), and what the market
// page receives when the endpoint refuses a call or cannot be reached.
import './fixtures/rpc-host.mjs';
import assert from 'node:assert/strict';
import { createServer as createHttpServer } from 'node:http';
import { createServer } from 'node:net';
import { after, before, test } from 'node:test';
import { defineChain } from 'viem';
import { startChain } from '../../fixtures/chain/chain.mjs';
import { chainClients } from '../../../web/wallet/chain-clients.js';
import { failureRecord } from '../../../web/wallet/errors.js';
import { WalletRequestHandler } from '../../../web/wallet/request-handler.js';

const RETURNS_42 = '0x602a60005260206000f3';
const REVERT_REASON = 'nope';
// Reverts with Error("nope"): copies the ABI-encoded reason that follows the code and reverts.
const REVERTS =
  '0x6064600c60003960646000fd' +
  '08c379a0' +
  (0x20).toString(16).padStart(64, '0') +
  REVERT_REASON.length.toString(16).padStart(64, '0') +
  Buffer.from(REVERT_REASON).toString('hex').padEnd(64, '0');
// Emits one log without topics, then stops.
const LOGS = '0x60006000a000';

// Away from the precompiles at the lowest addresses.
const contract = (n) => `0x${'c0de'.padEnd(38, '0')}0${n}`;

const chainAt = (url) =>
  defineChain({
    id: 4663,
    name: 'Robinhood Chain',
    nativeCurrency: { name: 'Ether', symbol: 'ETH', decimals: 18 },
    rpcUrls: { default: { http: [url] } },
  });

function handlerFor(url) {
  const host = { active: () => true, revision: () => 0 };
  return new WalletRequestHandler([chainAt(url)], host);
}

// What the market page receives for a failed request.
async function failureOf(promise) {
  try {
    await promise;
  } catch (thrown) {
    return failureRecord(thrown);
  }
  assert.fail('the request succeeded');
}

let chain;
let handler;
before(async () => {
  chain = await startChain({ front: false });
  handler = handlerFor(chain.url);
  await chain.rpc('anvil_setCode', [contract(1), RETURNS_42]);
  await chain.rpc('anvil_setCode', [contract(2), REVERTS]);
  await chain.rpc('anvil_setCode', [contract(3), LOGS]);
  await chain.rpc('eth_sendTransaction', [{ from: chain.accounts[0].address, to: contract(3) }]);
  await chain.rpc('evm_mine');
});
after(() => chain?.stop());

test('reads are answered with exactly what the node answers', async () => {
  const funded = chain.accounts[1].address;
  const logFilter = { fromBlock: '0x0', toBlock: 'latest', address: contract(3) };
  const calls = [
    ['eth_blockNumber', []],
    ['eth_getBalance', [funded, 'latest']],
    ['eth_call', [{ to: contract(1), data: '0x' }, 'latest']],
    ['eth_getLogs', [logFilter]],
    ['eth_getCode', [contract(1), 'latest']],
    ['eth_getTransactionCount', [chain.accounts[0].address, 'latest']],
    ['eth_getBlockByNumber', ['0x1', false]],
  ];
  for (const [method, params] of calls) {
    assert.deepEqual(await handler.request({ method, params }), await chain.rpc(method, params), method);
  }
  assert.equal(await handler.request({ method: 'eth_blockNumber', params: [] }), '0x2');
  assert.equal(BigInt(await handler.request({ method: 'eth_getBalance', params: [funded, 'latest'] })),
               10_000n * 10n ** 18n);
  assert.equal(BigInt(await handler.request({ method: 'eth_call', params: [{ to: contract(1) }, 'latest'] })), 42n);
  const [log] = await handler.request({ method: 'eth_getLogs', params: [logFilter] });
  assert.equal(log.address, contract(3));
});

test("a call the node refuses arrives with the node's code and message", async () => {
  const direct = await chain.rpc('eth_call', [{ to: contract(2) }, 'latest']).catch((error) => error);
  assert.equal(direct.message, `execution reverted: ${REVERT_REASON}`);
  assert.deepEqual(await failureOf(handler.request({ method: 'eth_call', params: [{ to: contract(2) }, 'latest'] })),
                   { code: direct.code, message: direct.message });
  const badParams = await chain.rpc('eth_getBalance', ['not an address']).catch((error) => error);
  assert.deepEqual(await failureOf(handler.request({ method: 'eth_getBalance', params: ['not an address'] })),
                   { code: badParams.code, message: badParams.message });
});

test("an unreachable endpoint answers the client's error at once", async () => {
  // A port nothing listens on any more.
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  const started = performance.now();
  const failure = await failureOf(
    handlerFor(`http://127.0.0.1:${port}/`).request({ method: 'eth_blockNumber', params: [] }),
  );
  assert.deepEqual(failure, { code: -32000, message: 'HTTP request failed.' });
  assert.ok(performance.now() - started < 10_000, 'no wait for the time-out');
});

test('reads in flight at once on one handler each get their own answer', async () => {
  const funded = chain.accounts.slice(0, 4).map(({ address }) => address);
  const calls = [
    ['eth_blockNumber', []],
    ...funded.map((address) => ['eth_getTransactionCount', [address, 'latest']]),
    ['eth_call', [{ to: contract(1), data: '0x' }, 'latest']],
    ['eth_call', [{ to: contract(2) }, 'latest']],
    ['eth_getCode', [contract(3), 'latest']],
  ];
  const settled = (promise) => promise.then((value) => ({ value }), (error) => ({ code: error.code, message: error.message }));
  const answers = await Promise.all(calls.map(([method, params]) => settled(handler.request({ method, params }))));
  const expected = await Promise.all(calls.map(([method, params]) => settled(chain.rpc(method, params))));
  assert.deepEqual(answers, expected);
});

test("an answer that is not this request's fails as an HTTP failure does, on every client", async () => {
  // The stand-in endpoint answers each call with what `answerTo` makes of the request's body.
  let answerTo;
  let calls = 0;
  const endpoint = createHttpServer(async (request, response) => {
    let text = '';
    for await (const piece of request) text += piece;
    calls += 1;
    response.writeHead(200, { 'content-type': 'application/json' });
    response.end(JSON.stringify(answerTo(JSON.parse(text))));
  });
  await new Promise((resolve) => endpoint.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${endpoint.address().port}/`;
  const forwarding = handlerFor(url);
  const { read, broadcast } = chainClients(chainAt(url));
  const answers = [
    ['another id', ({ id }) => ({ jsonrpc: '2.0', id: id + 1, result: '0x2a' })],
    ['the id as text', ({ id }) => ({ jsonrpc: '2.0', id: String(id), result: '0x2a' })],
    ['a null id', () => ({ jsonrpc: '2.0', id: null, result: '0x2a' })],
    ['no id', () => ({ jsonrpc: '2.0', result: '0x2a' })],
    ['no jsonrpc', ({ id }) => ({ id, result: '0x2a' })],
    ['jsonrpc 1.0', ({ id }) => ({ jsonrpc: '1.0', id, result: '0x2a' })],
    ['a batch array', ({ id }) => [{ jsonrpc: '2.0', id, result: '0x2a' }]],
  ];
  try {
    for (const [name, answer] of answers) {
      answerTo = answer;
      calls = 0;
      // A read is retried once, as after any HTTP failure; a broadcast never is.
      assert.deepEqual(await failureOf(forwarding.request({ method: 'eth_blockNumber', params: [] })),
                       { code: -32000, message: 'HTTP request failed.' }, name);
      assert.equal(calls, 2, name);
      await assert.rejects(read.getBlockNumber({ cacheTime: 0 }), { shortMessage: 'HTTP request failed.' }, name);
      calls = 0;
      await assert.rejects(broadcast.request({ method: 'eth_sendRawTransaction', params: ['0x00'] }),
                           { shortMessage: 'HTTP request failed.' }, name);
      assert.equal(calls, 1, name);
    }
    // The answer that carries the request's id is taken, also with an error in it.
    answerTo = ({ id }) => ({ jsonrpc: '2.0', id, result: '0x2a' });
    assert.equal(await forwarding.request({ method: 'eth_blockNumber', params: [] }), '0x2a');
    assert.equal(await read.getBlockNumber({ cacheTime: 0 }), 42n);
    answerTo = ({ id }) => ({ jsonrpc: '2.0', id, error: { code: 3, message: 'execution reverted' } });
    assert.deepEqual(await failureOf(forwarding.request({ method: 'eth_call', params: [{ to: contract(1) }, 'latest'] })),
                     { code: 3, message: 'execution reverted' });
  } finally {
    endpoint.closeAllConnections();
    await new Promise((resolve) => endpoint.close(resolve));
  }
});
