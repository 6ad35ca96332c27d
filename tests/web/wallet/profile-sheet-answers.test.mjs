// The profile sheet in Chromium (fixtures/profile-bed.mjs) given the answers it must refuse or note:
// hostile and broken API answers, refused approvals and a list past its page limit.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { accountAnswers, apiOrigin, imageCdnOrigin, socialImageOrigin } from '../../fixtures/market-api/server.mjs';
import { JUNK_ADDRESS } from './fixtures/dialog-bed.mjs';
import {
  ACCOUNT, api, apiRequests, approvals, IDENTITY_NOTICE, LARGE_NOTICE, list, MARKET, openProfile, PACK_TOKEN,
  pictures, POOL, PORTFOLIO_NOTICE, PRICE_NOTICE, PRICE_PATH, PROFILE_PATH, profileWith, readSheet, ready,
  RUNTIME, showTab, UNQUOTED_TOKEN, useProfileBed, VERSIONS_PATH,
} from './fixtures/profile-bed.mjs';

useProfileBed();

// A portfolio the sheet could not total.
const noPortfolio = (sheet) => assert.deepEqual(sheet.figures, ['—', '—']);
// The normal account's figures: each holding and each value counted once.
const countedOnce = (sheet) => {
  assert.deepEqual(sheet.figures, ['$1,350.00', '4']);
  assert.equal(sheet.items.length, 4);
};
const AURORA = { id: '41', state: 'revealed', cashable: true, payout: '250000000000000000', metadata: { name: 'Aurora Drake' } };
const initialsOnly = (sheet) => assert.deepEqual(sheet.faces, [{ initials: 'PR' }]);
// Each case: what the API (or the approvals) answer differently from the normal account, the
// error line the sheet shows, and what else the user must (or must not) see.
const HOSTILE = [
  ['an avatar on a host outside the three', profileWith({ avatarUrl: 'https://127.0.0.16/face.png' }), null, initialsOnly],
  ['an avatar with a user name and password', profileWith({ avatarUrl: `https://user:pw@${imageCdnOrigin.slice(8)}/face.png` }),
   null, initialsOnly],
  ['an avatar over plain http', profileWith({ avatarUrl: 'http://127.0.0.14/face.png' }), null, initialsOnly],
  ['an avatar as a script URL', profileWith({ avatarUrl: 'javascript:alert(1)' }), null, initialsOnly],
  ['an avatar on the social host', profileWith({ avatarUrl: `${socialImageOrigin}/p/ripper.jpg` }), null,
   (sheet) => assert.deepEqual(sheet.faces, [{ src: `${socialImageOrigin}/p/ripper.jpg`, loaded: true }])],
  ['a refused avatar with a verified social name uses the social avatar path',
   profileWith({ avatarUrl: 'https://127.0.0.16/face.png', xVerified: true, xUsername: 'ripper_x' }), null,
   (sheet) => assert.deepEqual(sheet.faces, [{ src: `${apiOrigin}/kivo/account-identity/x-avatars/ripper_x`, loaded: true }])],
  ['an unverified social name is not used', profileWith({ xVerified: 'yes', xUsername: 'ripper_x' }), null, initialsOnly],
  ['a social name that is not a handle is not used', profileWith({ xVerified: true, xUsername: '../../evil' }), null,
   initialsOnly],
  ['an avatar that does not load falls back to the initials', profileWith({ avatarUrl: `${imageCdnOrigin}/missing.png` }),
   null, initialsOnly],
  ['a profile of another account', profileWith({ address: '0x70997970C51812dc3A010C7d01b50e0d17dc79C8' }), IDENTITY_NOTICE,
   (sheet) => {
     assert.deepEqual(sheet.who, ['@0xf39F…2266', 'NO USERNAME YET', 'CONNECTED']);
     assert.equal(sheet.faces[0].src, 'cat.svg');
   }],
  ['a name of the wrong type', profileWith({ username: 42 }), null,
   (sheet) => assert.deepEqual(sheet.who, ['@0xf39F…2266', 'NO USERNAME YET', 'CONNECTED'])],
  ['a name longer than 80 characters', profileWith({ username: 'n'.repeat(81) }), null,
   (sheet) => assert.equal(sheet.who[0], '@0xf39F…2266')],
  ['a profile cut off mid-answer', { [PROFILE_PATH]: { partial: '{"profile":{"address":"' } }, IDENTITY_NOTICE,
   (sheet) => assert.equal(sheet.who[0], '@0xf39F…2266')],
  ['a price as a word', { [PRICE_PATH]: { json: { usd: 'lots' } } }, PRICE_NOTICE,
   (sheet) => {
     assert.deepEqual(sheet.hero, ['CASH', '1.234567 ETH', 'SETTLES IN ETH']);
     assert.deepEqual(sheet.figures, ['0.45 ETH', '4']);
   }],
  ['a price as a list', { [PRICE_PATH]: { json: { usd: [3000] } } }, PRICE_NOTICE, null],
  ['a negative price', { [PRICE_PATH]: { json: { usd: -3000 } } }, PRICE_NOTICE, null],
  ['a price whose connection drops', { [PRICE_PATH]: { drop: true } }, PRICE_NOTICE,
   (sheet) => assert.equal(sheet.hero[1], '1.234567 ETH')],
  ['a price answered with a server error', { [PRICE_PATH]: { status: 503 } }, PRICE_NOTICE, null],
  ['a claims page over 2,000,000 characters',
   { [list('claims')]: { raw: `{"items":[],"next":null,"pad":"${'x'.repeat(2_000_000)}"}` } }, PORTFOLIO_NOTICE, noPortfolio],
  ['versions that are not a list', { [VERSIONS_PATH]: { json: { versions: { id: 'kivo-1' } } } }, PORTFOLIO_NOTICE, noPortfolio],
  ['a payout as a number', { [list('claims')]: { json: { items: [{ id: '1', state: 'revealed', payout: 1e18 }], next: null } } },
   PORTFOLIO_NOTICE, noPortfolio],
  ['metadata as a list', { [list('claims')]: { json: { items: [{ id: '1', state: 'pending', metadata: ['x'] }], next: null } } },
   PORTFOLIO_NOTICE, noPortfolio],
  ['items as an object', { [list('nfts')]: { json: { items: { id: '1' }, next: null } } }, PORTFOLIO_NOTICE, noPortfolio],
  ['a page of 101 rows', { [list('nfts')]: { json: { items: Array.from({ length: 101 }, (_, at) => ({ id: String(at) })), next: null } } },
   PORTFOLIO_NOTICE, noPortfolio],
  ['a repeated cursor', { [list('nfts')]: { json: { items: [], next: 'c1' } }, [list('nfts', '&before=c1')]: { json: { items: [], next: 'c1' } } },
   PORTFOLIO_NOTICE, noPortfolio],
  ['a card name longer than 160 characters',
   { [list('claims')]: { json: { items: [{ id: '41', state: 'pending', metadata: { name: 'n'.repeat(161) } }], next: null } } },
   null, (sheet) => assert.equal(sheet.items[0][0], 'Card #41')],
  ['a runtime the approvals do not list', { [VERSIONS_PATH]: { json: { versions: [{ id: 'kivo-2', chainId: 4663, market: MARKET }] } } },
   PORTFOLIO_NOTICE, noPortfolio],
  ['a runtime whose market differs from the approved one',
   { [VERSIONS_PATH]: { json: { versions: [{ id: 'kivo-1', chainId: 4663, market: POOL }] } } }, PORTFOLIO_NOTICE, noPortfolio],
  ['a runtime version listed twice',
   { [VERSIONS_PATH]: { json: { versions: [{ ...RUNTIME, chainId: 4663 }, { ...RUNTIME, market: MARKET.toLowerCase(), chainId: 4663 }] } } },
   null, countedOnce],
  // Cursor pages overlap when items arrive between two of them.
  ['a priced card again on the next claims page',
   { [list('claims')]: { json: { items: [AURORA, { id: '42', state: 'pending', metadata: { name: 'Sealed fate' } }], next: 'c1' } },
     [list('claims', '&before=c1')]: { json: { items: [AURORA], next: null } } },
   null, countedOnce],
  ['a sealed drop listed twice',
   { [list('sealed')]: { json: { items: [{ dropId: '5', balance: '2' }, { dropId: '5', balance: '2' }], next: null } },
     '/api/kivostall2/runtime/kivo-1/markets/batch?ids=5%2C5': { json: { markets: [{ id: '5', token: PACK_TOKEN }] } } },
   null, countedOnce],
  ['an NFT listed twice', { [list('nfts')]: { json: { items: [{ id: '7' }, { id: '7' }], next: null } } }, null, countedOnce],
  ['only retired or foreign runtimes',
   { [VERSIONS_PATH]: { json: { versions: [{ ...RUNTIME, chainId: 4663, retired: true }, { ...RUNTIME, chainId: 1 }] } } },
   PORTFOLIO_NOTICE, noPortfolio],
  ['a batch without the pack\'s market', { '/api/kivostall2/runtime/kivo-1/markets/batch?ids=5': { json: { markets: [] } } },
   PORTFOLIO_NOTICE, noPortfolio],
  ['a pack token the pool has no market for',
   { '/api/kivostall2/runtime/kivo-1/markets/batch?ids=5': { json: { markets: [{ id: '5', token: UNQUOTED_TOKEN }] } } },
   PORTFOLIO_NOTICE, noPortfolio],
  ['a pack token that is not an address',
   { '/api/kivostall2/runtime/kivo-1/markets/batch?ids=5': { json: { markets: [{ id: '5', token: 'pool' }] } } },
   PORTFOLIO_NOTICE, noPortfolio],
];

describe('answers the sheet refuses or notes', () => {
  test('each hostile or broken answer shows as its notice, the other parts stand', async () => {
    api.failImage(`${imageCdnOrigin}/missing.png`);
    for (const [name, overrides, notice, check] of HOSTILE) {
      const { page } = await openProfile({ answers: accountAnswers(JUNK_ADDRESS, ACCOUNT, overrides) });
      await ready(page);
      await pictures(page);
      const sheet = await readSheet(page);
      await showTab(page, 'PORTFOLIO');
      sheet.items = (await readSheet(page)).items;
      assert.equal(sheet.error, notice, name);
      assert.equal(sheet.retry, notice !== null, name);
      if (notice !== PRICE_NOTICE) assert.equal(sheet.hero[1], '$3,703.70', name);
      try {
        check?.(sheet);
      } catch (error) {
        error.message = `${name}: ${error.message}`;
        throw error;
      }
      assert.deepEqual(await page.evaluate(() => window.__fakeShell.violations), [], name);
      await page.close();
    }
  });

  test('approvals that are refused or expired leave the portfolio unpriced', async () => {
    for (const contracts of [
      { refuse: { code: -32603, message: 'Contract approvals could not be verified. Refresh the market and try again.' } },
      { ...approvals(), expiresAt: Math.floor(Date.now() / 1000) - 1 },
    ]) {
      const { page } = await openProfile({ contracts });
      await ready(page);
      const sheet = await readSheet(page);
      assert.equal(sheet.error, PORTFOLIO_NOTICE);
      noPortfolio(sheet);
      assert.equal(sheet.hero[1], '$3,703.70');
      await page.close();
    }
  });

  test('a list past three pages shows its 300 rows without a total', async () => {
    const page100 = (from) => Array.from({ length: 100 }, (_, at) => ({ id: String(from + at) }));
    const overrides = {
      [list('nfts')]: { json: { items: page100(0), next: 'p2' } },
      [list('nfts', '&before=p2')]: { json: { items: page100(100), next: 'p3' } },
      [list('nfts', '&before=p3')]: { json: { items: page100(200), next: 'p4' } },
    };
    const { page } = await openProfile({ answers: accountAnswers(JUNK_ADDRESS, ACCOUNT, overrides) });
    await ready(page);
    await showTab(page, 'PORTFOLIO');
    const sheet = await readSheet(page);
    assert.equal(sheet.error, LARGE_NOTICE);
    assert.deepEqual(sheet.hero, ['PORTFOLIO', '—', 'PORTFOLIO VALUE UNAVAILABLE']);
    assert.equal(sheet.items.filter(([, quantity]) => quantity === '1 NFT').length, 300);
    assert.ok(sheet.notes.includes('THIS COVERS THE LOADED INVENTORY PAGE, NOT YOUR COMPLETE WALLET HISTORY.'));
    assert.equal(apiRequests().filter((request) => request.path.includes('before=p4')).length, 0);
  });
});
