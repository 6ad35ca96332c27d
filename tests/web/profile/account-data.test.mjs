// The profile sheet's data load over a local chain (the balance anvil holds) and a stand-in market
// API answering from a table: the main path and the answers it must refuse.
import '../wallet/fixtures/rpc-host.mjs';
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { createPublicClient, http, parseEther } from 'viem';
import { startChain } from '../../fixtures/chain/chain.mjs';

const { allowedImageUrl } = await import('../../../web/wallet/profile/account-api.js');
const { loadAccountData } = await import('../../../web/wallet/profile/account-data.js');

const API = 'https://127.0.0.13';
const MARKET = '0x5FbDB2315678afecb367f032d93F642f64180aa3';
let chain;
let client;
let answers;
before(async () => {
  chain = await startChain({ front: false });
  client = createPublicClient({ transport: http(chain.url) });
});
after(() => chain.stop());

// The stand-in API: path (with query) to a JSON value, a raw text, or a status. The chain's
// requests pass through.
const chainFetch = globalThis.fetch;
globalThis.fetch = async (url, init) => {
  if (!String(url).startsWith(API)) return chainFetch(url, init);
  assert.equal(init.credentials, 'omit');
  assert.equal(init.cache, 'no-store');
  const path = url.slice(API.length);
  const answer = answers[path] ?? { status: 404 };
  if (answer.status) return new Response('', { status: answer.status });
  return new Response(typeof answer.raw === 'string' ? answer.raw : JSON.stringify(answer));
};

const approvals = { revision: 1, expiresAt: 2e9, runtimes: [{ id: 'r1', market: MARKET, pool: MARKET }] };
const load = (address, fetchApprovals = async () => approvals) =>
  loadAccountData(address, client, new AbortController().signal, () => {}, { fetchApprovals });

function market(address, overrides = {}) {
  return {
    [`/kivo/account-identity/profiles/${address}`]: {
      profile: { address: address.toLowerCase(), username: 'ripper', avatarUrl: 'https://127.0.0.14/a.png' },
    },
    '/utils/eth-to-usd?eth=1': { usd: '2500.5' },
    '/api/kivostall2/runtime/versions': { versions: [{ id: 'r1', chainId: 4663, market: MARKET.toLowerCase() }] },
    [`/api/kivostall2/runtime/r1/claims?owner=${address}&limit=100`]: {
      items: [
        { id: '7', state: 'revealed', payout: '1000000000000000000', metadata: { name: 'Blue Dragon' } },
        { id: '8', state: 'pending', metadata: {} },
        { id: '9', state: 'burned' },
      ],
      next: null,
    },
    [`/api/kivostall2/runtime/r1/nfts?owner=${address}&limit=100`]: { items: [{ id: '3' }], next: null },
    [`/api/kivostall2/runtime/r1/sealed?owner=${address}&limit=100`]: { items: [], next: null },
    ...overrides,
  };
}

test('main path: the balance anvil holds, the identity, the price and the priced holdings', async () => {
  const { address } = chain.accounts[1];
  answers = market(address);
  const snapshot = await load(address);
  assert.equal(snapshot.balanceWei, parseEther('10000'));
  assert.equal(snapshot.balanceWei, BigInt(await chain.rpc('eth_getBalance', [address, 'latest'])));
  assert.equal(snapshot.username, 'ripper');
  assert.equal(snapshot.avatarUrl, 'https://127.0.0.14/a.png');
  assert.equal(snapshot.ethUsd, 2500.5);
  assert.deepEqual(snapshot.notices, []);
  assert.equal(snapshot.complete, true);
  assert.equal(snapshot.portfolioWei, 10n ** 18n);
  assert.deepEqual(snapshot.holdings.map((h) => [h.id, h.name, h.kind, h.valueWei]), [
    ['r1:claim:7', 'Blue Dragon', 'Card', 10n ** 18n],
    ['r1:claim:8', 'Card #8', 'Card', undefined],
    ['r1:nft:3', 'Collected card #3', 'NFT', undefined],
  ]);
});

test('hostile or failing answers leave their notice and keep the other parts', async () => {
  const { address } = chain.accounts[2];
  const profilePath = `/kivo/account-identity/profiles/${address}`;
  const claimsPath = `/api/kivostall2/runtime/r1/claims?owner=${address}&limit=100`;
  const cases = [
    ['other account', { [profilePath]: { profile: { address: chain.accounts[3].address } } },
     'Profile identity unavailable.'],
    ['price as a word', { '/utils/eth-to-usd?eth=1': { usd: 'lots' } },
     'USD estimate unavailable; ETH amounts remain authoritative.'],
    ['price zero', { '/utils/eth-to-usd?eth=1': { usd: 0 } },
     'USD estimate unavailable; ETH amounts remain authoritative.'],
    ['oversized page', { [claimsPath]: { raw: `{"items":[],"next":null,"pad":"${'x'.repeat(2_000_001)}"}` } },
     'Portfolio is still synchronizing. Refresh to try again.'],
    ['server error', { [claimsPath]: { status: 500 } }, 'Portfolio is still synchronizing. Refresh to try again.'],
    ['not JSON', { [claimsPath]: { raw: '[1,2]' } }, 'Portfolio is still synchronizing. Refresh to try again.'],
    ['bad amount', { [claimsPath]: { items: [{ id: '1e3', state: 'pending' }], next: null } },
     'Portfolio is still synchronizing. Refresh to try again.'],
    ['cursor repeats', { [claimsPath]: { items: [], next: 'c' },
                         [`${claimsPath}&before=c`]: { items: [], next: 'c' } },
     'Portfolio is still synchronizing. Refresh to try again.'],
    ['runtime not approved', { '/api/kivostall2/runtime/versions': { versions: [{ id: 'r2', chainId: 4663, market: MARKET }] } },
     'Portfolio is still synchronizing. Refresh to try again.'],
  ];
  for (const [name, overrides, notice] of cases) {
    answers = market(address, overrides);
    const snapshot = await load(address);
    assert.deepEqual(snapshot.notices, [notice], name);
    assert.equal(snapshot.balanceWei, parseEther('10000'), name);
    if (notice.startsWith('Portfolio')) assert.equal(snapshot.portfolioWei, undefined, name);
  }
  answers = market(address);
  const refused = await load(address, async () => {
    throw new Error('Contract approvals could not be verified. Refresh the market and try again.');
  });
  assert.deepEqual(refused.notices, ['Portfolio is still synchronizing. Refresh to try again.']);
});

test('image URLs only over https on the three image hosts, without credentials', () => {
  const cases = [
    ['https://127.0.0.14/a.png', 'https://127.0.0.14/a.png'],
    ['https://127.0.0.15/b.jpg', 'https://127.0.0.15/b.jpg'],
    ['/kivo/x.png', 'https://127.0.0.13/kivo/x.png'],
    ['https://127.0.0.16/a.png', null],
    ['http://127.0.0.14/a.png', null],
    ['https://user:pw@127.0.0.14/a.png', null],
    ['https://user@127.0.0.14/a.png', null],
    ['javascript:alert(1)', null],
    [`https://127.0.0.14/${'a'.repeat(2000)}`, null],
    [42, null],
  ];
  for (const [input, expected] of cases) assert.equal(allowedImageUrl(input), expected, String(input));
});
