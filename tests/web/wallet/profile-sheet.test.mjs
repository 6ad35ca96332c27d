// The profile sheet in Chromium, in the real wallet dialog, reading the local chain (the balance
// anvil holds, the pack pool's quotes) and the market API and image hosts of the loopback fixture:
// the main path, the answers it must refuse or note, slow and broken answers, the keyboard and the
// copy feedback. Screenshots land in test-artifacts/profile-sheet/ for a person to look at.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { parseEther } from 'viem';
import { startChain } from '../../fixtures/chain/chain.mjs';
import { placePackPool } from '../../fixtures/market-api/pool.mjs';
import {
  accountAnswers, apiHost, apiOrigin, imageCdnOrigin, socialImageOrigin, startMarketApiFixture,
} from '../../fixtures/market-api/server.mjs';
import { cancelled, JUNK, JUNK_ADDRESS, settled, startDialogBed, WALLET_SECRET_KEY } from './fixtures/dialog-bed.mjs';

const repoRoot = fileURLToPath(new URL('../../../', import.meta.url));
const buildDir = process.env.KIVO_BUILD ?? path.join(repoRoot, 'build/dev');
const ARTIFACTS = path.join(repoRoot, 'test-artifacts/profile-sheet');
const STORED_JUNK = { [WALLET_SECRET_KEY]: JSON.stringify({ kind: 'mnemonic', value: JUNK }) };

const BALANCE = 1_234_567_891_000_000_000n;
const MARKET = '0x00000000000000000000000000000000000b0001';
const POOL = '0x00000000000000000000000000000000000b0004';
const PACK_TOKEN = '0x00000000000000000000000000000000000c0005';
const UNQUOTED_TOKEN = '0x00000000000000000000000000000000000c0006';
const RUNTIME = { id: 'kivo-1', market: MARKET };
const SEALED = [{ dropId: '5', balance: '2', token: PACK_TOKEN }];
const ACCOUNT = { runtime: RUNTIME, sealed: SEALED };
const PROFILE_PATH = `/kivo/account-identity/profiles/${JUNK_ADDRESS}`;
const PRICE_PATH = '/utils/eth-to-usd?eth=1';
const VERSIONS_PATH = '/api/kivostall2/runtime/versions';
const list = (name, query = '') => `/api/kivostall2/runtime/kivo-1/${name}?owner=${JUNK_ADDRESS}&limit=100${query}`;

const PORTFOLIO_NOTICE = 'Portfolio is still synchronizing. Refresh to try again.';
const IDENTITY_NOTICE = 'Profile identity unavailable.';
const PRICE_NOTICE = 'USD estimate unavailable; ETH amounts remain authoritative.';
const LARGE_NOTICE =
  'Large inventory: showing the first 300 rows per category. Open inventory for more; portfolio total is withheld.';

let chain;
let api;
let bed;

// The verified approvals as the native service answers them.
const approvals = (runtimes = [{ ...RUNTIME, pool: POOL }]) => ({
  revision: 3,
  expiresAt: Math.floor(Date.now() / 1000) + 3600,
  runtimes,
});

before(async () => {
  mkdirSync(ARTIFACTS, { recursive: true });
  chain = await startChain({ buildDir });
  api = await startMarketApiFixture(buildDir);
  // The bed's made-up page origin counts as a public site, which Chromium keeps from loopback
  // hosts; the program's own wallet page has no such rule.
  bed = await startDialogBed({ chromiumArgs: ['--disable-features=LocalNetworkAccessChecks'] });
  await chain.rpc('anvil_setBalance', [JUNK_ADDRESS, `0x${BALANCE.toString(16)}`]);
  // 0.1 ether a pack: two packs quote 0.2 ether.
  await placePackPool(chain, POOL, { [PACK_TOKEN]: parseEther('0.1') });
});
after(async () => {
  await bed?.close();
  await api?.close();
  await chain?.stop();
});

/**
 * A wallet page with the stored test phrase connected and the wallet dialog open on its profile
 * sheet, the API answering `answers`. `contracts` is the wallet_contracts answer, or {refuse}.
 * `pausedClock`: the page's clock is a fake one, stopped before the sheet opens, that only the
 * test moves on.
 */
async function openProfile({ answers = accountAnswers(JUNK_ADDRESS, ACCOUNT), contracts = approvals(),
                             width = 1440, height = 900, pausedClock = false } = {}) {
  api.script(answers);
  const page = await bed.openPage({ width, height, clock: pausedClock, storage: STORED_JUNK, context: { ignoreHTTPSErrors: true } });
  if (pausedClock) await page.clock.pauseAt(Date.now() + 1_000);
  await page.evaluate((answer) => {
    const shell = window.__kivoShell;
    window.__kivoShell = {
      invoke(command, args) {
        if (command !== 'wallet_contracts') return shell.invoke(command, args);
        window.__fakeShell.calls.push({ command, args: null });
        return answer.refuse ? Promise.reject(answer.refuse) : Promise.resolve(structuredClone(answer));
      },
    };
  }, contracts);
  await page.evaluate(() => window.__kivo.connectStored());
  const index = await page.evaluate(() => window.__kivo.wallet());
  await page.waitForSelector('.hud-me');
  return { page, index };
}

const ready = (page) =>
  page.waitForFunction(() => document.querySelector('.hud-me')?.getAttribute('aria-busy') === 'false', null, { polling: 20 });

// The sheet as the user reads it.
function readSheet(page) {
  return page.evaluate(() => {
    const text = (node) => node?.textContent ?? null;
    const hero = document.querySelector('.hud-me-hero > div:first-child');
    return {
      tab: document.querySelector('[role="tab"][aria-selected="true"]')?.id,
      hero: hero ? [...hero.children].map(text) : null,
      who: [...document.querySelectorAll('.hud-me-who > div:first-child > *')].map(text),
      figures: [...document.querySelectorAll('.hud-me-figures strong')].map(text),
      items: [...document.querySelectorAll('.hud-me-items li')].map((row) => [...row.children].map(text)),
      notes: [...document.querySelectorAll('.hud-me-panel .hud-me-note')].map(text),
      faces: [...document.querySelectorAll('.hud-me-face')].map((face) => {
        const picture = face.querySelector('img');
        return picture ? { src: picture.getAttribute('src'), loaded: picture.complete && picture.naturalWidth > 0 }
          : { initials: face.textContent };
      }),
      error: document.querySelector('.hud-me-error').hidden ? null : text(document.querySelector('.hud-me-error > span')),
      retry: Boolean(document.querySelector('.hud-me-error button')),
      foot: [...document.querySelector('.hud-me-foot').children].map(text),
    };
  });
}

async function showTab(page, label) {
  await page.getByRole('tab', { name: label, exact: true }).click();
}

// Every picture has loaded; one that failed has given way to its fallback.
const pictures = (page) =>
  page.waitForFunction(() => [...document.querySelectorAll('.hud-me-face img')]
    .every((picture) => picture.complete && picture.naturalWidth > 0));

async function until(condition, timeoutMs = 20_000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error('the condition never held');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

const apiRequests = () => api.requests.filter((request) => request.host === apiHost);

describe('the main path', () => {
  test('shows the balance anvil holds, the identity and the portfolio priced by the pool', async () => {
    const { page } = await openProfile();
    await ready(page);
    await pictures(page);
    const held = BigInt(await chain.rpc('eth_getBalance', [JUNK_ADDRESS, 'latest']));
    assert.equal(held, BALANCE);
    const wallet = await readSheet(page);
    assert.equal(wallet.tab, 'hud-me-tab-wallet');
    // 1.234567891 ether at 3000 dollars.
    assert.deepEqual(wallet.hero, ['CASH', '$3,703.70', '1.234567 ETH · $3,000 / ETH']);
    assert.deepEqual(wallet.who, ['@pack_ripper', '0xf39F…2266', 'CONNECTED']);
    assert.deepEqual(wallet.faces, [{ src: `${imageCdnOrigin}/faces/ripper.png`, loaded: true }]);
    // 0.25 ether of cashable card and 0.2 ether of sealed packs; four holdings.
    assert.deepEqual(wallet.figures, ['$1,350.00', '4']);
    assert.equal(wallet.error, null);
    assert.match(wallet.foot[0], /^AS OF \d\d:\d\d$/);
    await page.screenshot({ path: path.join(ARTIFACTS, 'wallet-1440x900.png') });

    await showTab(page, 'PORTFOLIO');
    const portfolio = await readSheet(page);
    assert.deepEqual(portfolio.hero, ['PORTFOLIO', '$1,350.00', '4 HOLDINGS · 0.45 ETH · USD ESTIMATE']);
    assert.deepEqual(portfolio.items, [
      ['Aurora Drake', '1 CARD', '$750.00'],
      ['Sealed fate', '1 CARD', 'UNPRICED'],
      ['Collected card #7', '1 NFT', 'UNPRICED'],
      ['Sealed pack #5', '2 SEALED', '$600.00'],
    ]);
    assert.deepEqual(portfolio.notes,
                     ['ESTIMATE · CASHABLE CARDS + SEALED PACKS. PENDING CARDS & COLLECTED NFTS ARE UNPRICED.']);
    await page.screenshot({ path: path.join(ARTIFACTS, 'portfolio-1440x900.png') });

    await showTab(page, 'ACCOUNT');
    const account = await readSheet(page);
    assert.equal(account.faces.length, 1);
    assert.equal(await page.textContent('.hud-me-identity strong'), '@pack_ripper');

    // The API heard only credential-free requests, the batch with its comma form-encoded, and
    // nothing broke the page's content policy.
    assert.ok(apiRequests().every((request) => !request.credentials));
    assert.ok(apiRequests().some((request) => request.path === '/api/kivostall2/runtime/kivo-1/markets/batch?ids=5'));
    assert.deepEqual(await page.evaluate(() => window.__fakeShell.violations), []);
    assert.deepEqual(await page.evaluate(() => window.__fakeShell.unhandled), []);
  });

  test('at 800 x 600 the sheet fits and the portfolio scrolls inside the card', async () => {
    const many = {
      [list('claims')]: {
        json: {
          items: Array.from({ length: 30 }, (_, at) => ({
            id: String(100 + at), state: 'revealed', payout: '10000000000000000', metadata: { name: `Card of the long night number ${at}` },
          })),
          next: null,
        },
      },
    };
    const { page } = await openProfile({ answers: accountAnswers(JUNK_ADDRESS, ACCOUNT, many), width: 800, height: 600 });
    await ready(page);
    await pictures(page);
    await page.screenshot({ path: path.join(ARTIFACTS, 'wallet-800x600.png') });
    await showTab(page, 'PORTFOLIO');
    await page.screenshot({ path: path.join(ARTIFACTS, 'portfolio-800x600.png') });
    const faults = await page.evaluate(() => {
      const card = document.querySelector('.hud-wallet').getBoundingClientRect();
      const found = [];
      if (card.left < 0 || card.top < 0 || card.right > innerWidth || card.bottom > innerHeight) found.push('card outside the viewport');
      for (const node of document.querySelectorAll('.hud-me *')) {
        const box = node.getBoundingClientRect();
        if (box.width > 0 && (box.left < card.left - 1 || box.right > card.right + 1)) found.push(`${node.tagName}.${node.className} sticks out`);
      }
      return found;
    });
    assert.deepEqual(faults, []);
    assert.equal((await readSheet(page)).items.length, 30 + 1 + 1);
    // The rows past the card's height are reached by scrolling a box inside it.
    const scroller = await page.evaluate(() => {
      let node = document.querySelector('.hud-me-items');
      while (node && !['auto', 'scroll'].includes(getComputedStyle(node).overflowY)) node = node.parentElement;
      return node && document.querySelector('.hud-wallet').contains(node) && node.scrollHeight > node.clientHeight;
    });
    assert.equal(scroller, true);
  });
});

// Each case: what the API (or the approvals) answer differently from the normal account, the
// error line the sheet shows, and what else the user must (or must not) see.
const noPortfolio = (sheet) => assert.deepEqual(sheet.figures, ['—', '—']);
// The normal account's figures: each holding and each value counted once.
const countedOnce = (sheet) => {
  assert.deepEqual(sheet.figures, ['$1,350.00', '4']);
  assert.equal(sheet.items.length, 4);
};
const AURORA = { id: '41', state: 'revealed', cashable: true, payout: '250000000000000000', metadata: { name: 'Aurora Drake' } };
const initialsOnly = (sheet) => assert.deepEqual(sheet.faces, [{ initials: 'PR' }]);
const profileWith = (fields) => ({
  [PROFILE_PATH]: { json: { profile: { address: JUNK_ADDRESS, username: 'pack_ripper', ...fields } } },
});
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

describe('slow answers and closing', () => {
  test('an answer that never comes is given up after ten seconds; the rest shows meanwhile', async () => {
    const from = api.requests.length;
    const { page } = await openProfile({ answers: accountAnswers(JUNK_ADDRESS, ACCOUNT, { [PRICE_PATH]: { hold: true } }), pausedClock: true });
    await api.waitForRequest((request) => request.path === PRICE_PATH, { from });
    // Everything but the price arrives and shows while the sheet still loads.
    await page.waitForFunction(() => document.querySelector('.hud-me-who strong')?.textContent === '@pack_ripper');
    await page.waitForFunction(() => document.querySelectorAll('.hud-me-figures strong')[1].textContent === '4');
    let sheet = await readSheet(page);
    assert.deepEqual(sheet.hero, ['CASH', '1.234567 ETH', 'LOADING…']);
    assert.equal(await page.getAttribute('.hud-me', 'aria-busy'), 'true');
    await page.clock.fastForward(9_900);
    assert.equal(await page.getAttribute('.hud-me', 'aria-busy'), 'true');
    await page.clock.fastForward(200);
    await ready(page);
    sheet = await readSheet(page);
    assert.equal(sheet.error, PRICE_NOTICE);
    assert.deepEqual(sheet.hero, ['CASH', '1.234567 ETH', 'SETTLES IN ETH']);
  });

  test('an answer that never ends is refused once it passes the size limit, not at the time limit', async () => {
    const { page } = await openProfile({ answers: accountAnswers(JUNK_ADDRESS, ACCOUNT, { [list('claims')]: { endless: true } }),
                                         pausedClock: true });
    await ready(page);
    assert.equal((await readSheet(page)).error, PORTFOLIO_NOTICE);
    // The page stopped reading soon after the limit instead of holding what came in memory (a
    // page that reads on gives up only at its engine's string limit, near a gigabyte).
    const endless = api.requests.findLast((request) => request.path === list('claims'));
    assert.ok(endless.sent < 64 * 1024 * 1024, `${endless.sent} bytes sent`);
  });

  test('closing the dialog during a load aborts it; the next sheet shows only its own load', async () => {
    const first = accountAnswers(JUNK_ADDRESS, ACCOUNT, { [VERSIONS_PATH]: { hold: true }, [PRICE_PATH]: { hold: true } });
    const from = api.requests.length;
    const { page, index } = await openProfile({ answers: first });
    await api.waitForRequest((request) => request.path === VERSIONS_PATH, { from });
    await page.getByRole('button', { name: 'CLOSE', exact: true }).click();
    assert.deepEqual(await settled(page, index), cancelled);
    assert.equal(await page.evaluate(() => document.querySelector('.hud-me')), null);
    assert.equal(await page.evaluate(() => document.getElementById('title').textContent), '');
    assert.equal(await page.evaluate(() => document.querySelector('.hud-wallet').classList.contains('is-profile')), false);

    // A second dialog on the same page, whose API now answers another price.
    api.script(accountAnswers(JUNK_ADDRESS, ACCOUNT, { [PRICE_PATH]: { json: { usd: 2000 } } }));
    await page.evaluate(() => window.__kivo.wallet());
    await ready(page);
    assert.deepEqual((await readSheet(page)).hero, ['CASH', '$2,469.14', '1.234567 ETH · $2,000 / ETH']);
    assert.deepEqual(await page.evaluate(() => window.__fakeShell.unhandled), []);
  });
});

describe('the keyboard, refresh and copy', () => {
  test('arrow keys, Home and End move between tabs and keep the focus on the tab; Escape ends the dialog', async () => {
    const { page, index } = await openProfile();
    await ready(page);
    const focused = () => page.evaluate(() => document.activeElement?.id);
    assert.equal(await focused(), 'hud-me-tab-wallet');
    for (const [key, tab] of [['ArrowRight', 'portfolio'], ['ArrowRight', 'account'], ['ArrowRight', 'wallet'],
                              ['ArrowLeft', 'account'], ['Home', 'wallet'], ['End', 'account']]) {
      await page.keyboard.press(key);
      assert.equal(await focused(), `hud-me-tab-${tab}`, key);
      const state = await page.evaluate(() => ({
        panel: document.querySelector('[role="tabpanel"]').id,
        labelledBy: document.querySelector('[role="tabpanel"]').getAttribute('aria-labelledby'),
        selected: [...document.querySelectorAll('[role="tab"]')].map((tab) => [tab.getAttribute('aria-selected'), tab.tabIndex]),
      }));
      assert.equal(state.panel, `hud-me-panel-${tab}`);
      assert.equal(state.labelledBy, `hud-me-tab-${tab}`);
      assert.deepEqual(state.selected, ['wallet', 'portfolio', 'account'].map((key) => [String(key === tab), key === tab ? 0 : -1]));
    }
    // Enter on a focused link runs it and the focus stays there through the new rendering.
    const before = apiRequests().filter((request) => request.path === PRICE_PATH).length;
    await page.getByRole('button', { name: 'REFRESH', exact: true }).focus();
    await page.keyboard.press('Enter');
    await until(() => apiRequests().filter((request) => request.path === PRICE_PATH).length === before + 1);
    await ready(page);
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'REFRESH');

    await page.keyboard.press('Escape');
    assert.deepEqual(await settled(page, index), cancelled);
    assert.equal(await page.evaluate(() => document.querySelector('.hud-me')), null);
  });

  test('COPY writes the address and reads COPIED for 1.6 s; a refused copy shows its error without RETRY', async () => {
    const { page } = await openProfile({ pausedClock: true });
    await ready(page);
    await page.evaluate(() => {
      window.__copied = [];
      Object.defineProperty(navigator, 'clipboard', {
        configurable: true,
        value: { writeText: async (text) => window.__copied.push(text) },
      });
    });
    const copy = page.getByRole('button', { name: 'Copy address', exact: true });
    await copy.click();
    await page.waitForFunction(() => document.querySelector('[aria-label="Copy address"]').textContent === 'COPIED');
    assert.deepEqual(await page.evaluate(() => window.__copied), [JUNK_ADDRESS]);
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Copy address');
    await page.clock.fastForward(1_500);
    assert.equal(await copy.textContent(), 'COPIED');
    await page.clock.fastForward(200);
    await page.waitForFunction(() => document.querySelector('[aria-label="Copy address"]').textContent === 'COPY');

    await page.evaluate(() => {
      navigator.clipboard.writeText = async () => {
        throw new Error('The clipboard is not available.');
      };
    });
    await copy.click();
    await page.waitForFunction(() => !document.querySelector('.hud-me-error').hidden);
    const sheet = await readSheet(page);
    assert.equal(sheet.error, 'The clipboard is not available.');
    assert.equal(sheet.retry, false);
    assert.equal(await copy.textContent(), 'COPY');
    // Another tab clears the action's error.
    await showTab(page, 'PORTFOLIO');
    assert.equal((await readSheet(page)).error, null);
  });
});

describe('actions, focus and the card\'s place', () => {
  // What one run of each action leaves in the shell's log (or the clipboard), counted from the
  // click: a second run would leave it twice.
  const once = (page, command) => page.evaluate((name) => window.__fakeShell.commands(name).length, command);
  const copies = (page) => page.evaluate(() => window.__copied.length);
  const ACTIONS = [
    ['WALLET', 'FUND WALLET', (page) => once(page, 'wallet_protection'), 1],
    ['WALLET', 'TRANSFER', (page) => once(page, 'wallet_protection'), 1],
    ['WALLET', 'Copy address', copies, 1],
    ['WALLET', 'REFRESH', (page) => once(page, 'wallet_contracts'), 1],
    ['PORTFOLIO', 'OPEN BAG →', (page) => once(page, 'wallet_visit'), 1],
    ['ACCOUNT', 'EDIT NAME AND PHOTO ON THE WEB →', (page) => once(page, 'wallet_visit'), 1],
    ['ACCOUNT', 'SHOW BACKUP', (page) => once(page, 'wallet_protection'), 2],
    ['ACCOUNT', 'LOCK WALLET', (page) => once(page, 'wallet_session'), 1],
    ['ACCOUNT', 'REMOVE FROM THIS DEVICE', (page) => once(page, 'wallet_protection'), 1],
    ['ACCOUNT', 'CLOSE', (page) => once(page, 'wallet_visible'), 1],
  ];
  // Two clicks on the button of that label, the second on whatever carries the label once the
  // first click's rendering is done; then every task the clicks started has had its turn.
  const clickTwice = (page, label) => page.evaluate(async (name) => {
    const find = () => [...document.querySelectorAll('button')]
      .find((node) => node.textContent === name || node.getAttribute('aria-label') === name);
    find().click();
    find()?.click();
    await new Promise((resolve) => setTimeout(resolve, 50));
  }, label);
  const settleClicks = (page) => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));

  test('a double click, or two clicks across a rendering, runs each plate and link once', async () => {
    for (const [tab, label, count, expected] of ACTIONS) {
      for (const how of ['double click', 'two clicks']) {
        const { page } = await openProfile();
        await ready(page);
        await page.evaluate(() => {
          window.__copied = [];
          Object.defineProperty(navigator, 'clipboard', {
            configurable: true, value: { writeText: async (text) => window.__copied.push(text) },
          });
        });
        await showTab(page, tab);
        const before = await count(page);
        if (how === 'double click') {
          await page.getByRole('button', { name: label, exact: true }).dblclick();
          await settleClicks(page);
        } else {
          await clickTwice(page, label);
        }
        // Once the first run has shown, whatever a second one would add has had its time too.
        await until(async () => (await count(page)) - before >= expected);
        await settleClicks(page);
        assert.equal(await count(page) - before, expected, `${how} on ${label}`);
        await page.close();
      }
    }
  });

  test('after RETRY the focus rests on REFRESH; the address is selectable text', async () => {
    const { page } = await openProfile({ answers: accountAnswers(JUNK_ADDRESS, ACCOUNT, { [PRICE_PATH]: { status: 503 } }) });
    await ready(page);
    await page.getByRole('button', { name: 'RETRY', exact: true }).focus();
    await page.keyboard.press('Enter');
    const focused = () => page.evaluate(() => document.activeElement?.textContent ?? null);
    // While the load runs and after it, never the body.
    assert.equal(await focused(), 'REFRESH');
    await ready(page);
    assert.equal((await readSheet(page)).error, PRICE_NOTICE);
    assert.equal(await focused(), 'REFRESH');

    const address = page.locator('.hud-me-addr code');
    await address.click({ clickCount: 3 });
    assert.equal(await page.evaluate(() => window.getSelection().toString().trim()), JUNK_ADDRESS);
    // The rest of the sheet stays unselectable.
    await page.evaluate(() => window.getSelection().removeAllRanges());
    await page.locator('.hud-me-hero .hud-me-figure').click({ clickCount: 3 });
    assert.equal(await page.evaluate(() => window.getSelection().toString()), '');
  });

  test('the card keeps its place while the sheet loads, refreshes and switches tabs', async () => {
    for (const [width, height] of [[1440, 900], [800, 600]]) {
      const { page } = await openProfile({ width, height });
      const place = () => page.evaluate(() => {
        const { left, top, width: w, height: h } = document.querySelector('.hud-wallet').getBoundingClientRect();
        return { left, top, w, h };
      });
      const loading = await place();
      await ready(page);
      const places = [loading, await place()];
      for (const tab of ['PORTFOLIO', 'ACCOUNT', 'WALLET']) {
        await showTab(page, tab);
        places.push(await place());
      }
      places.push(await page.evaluate(() => {
        [...document.querySelectorAll('button')].find((node) => node.textContent === 'REFRESH').click();
        const { left, top, width: w, height: h } = document.querySelector('.hud-wallet').getBoundingClientRect();
        return { left, top, w, h };
      }));
      await ready(page);
      places.push(await place());
      for (const seen of places) assert.deepEqual(seen, places[0], `${width} x ${height}`);
      await page.close();
    }
  });
});

describe('the longest values the limits allow', () => {
  test('an 80-character name, 160-character card names and 78-digit figures stay inside the card', async () => {
    const LONG_TOKEN = '0x00000000000000000000000000000000000c0007';
    const digits78 = '9'.repeat(78);
    await placePackPool(chain, POOL, { [LONG_TOKEN]: 1n });
    // The largest balance there is; a payout of 78 digits; a sealed balance as large as the pool
    // can still quote.
    await chain.rpc('anvil_setBalance', [JUNK_ADDRESS, `0x${'f'.repeat(64)}`]);
    const sealed = [{ dropId: digits78, balance: '1'.repeat(54), token: LONG_TOKEN }];
    const answers = accountAnswers(JUNK_ADDRESS, { runtime: RUNTIME, sealed, cardPayout: digits78 }, {
      ...profileWith({ username: 'w'.repeat(80), avatarUrl: undefined }),
      [list('claims')]: {
        json: {
          items: [
            { id: '41', state: 'revealed', cashable: true, payout: digits78, metadata: { name: 'N'.repeat(160) } },
            { id: digits78, state: 'pending' },
          ],
          next: null,
        },
      },
      [list('nfts')]: { json: { items: [{ id: digits78 }], next: null } },
    });
    try {
      for (const [width, height] of [[1440, 900], [800, 600]]) {
        const { page } = await openProfile({ answers, width, height });
        await ready(page);
        const sheet = await readSheet(page);
        assert.equal(sheet.error, null);
        assert.ok(sheet.hero[1].length > 80, sheet.hero[1]);
        for (const tab of ['WALLET', 'PORTFOLIO', 'ACCOUNT']) {
          await showTab(page, tab);
          await page.screenshot({ path: path.join(ARTIFACTS, `longest-${tab.toLowerCase()}-${width}x${height}.png`) });
          const faults = await page.evaluate(() => {
            const card = document.querySelector('.hud-wallet');
            const box = card.getBoundingClientRect();
            const found = [];
            if (card.scrollWidth > card.clientWidth) found.push(`the card scrolls sideways by ${card.scrollWidth - card.clientWidth} px`);
            if (document.documentElement.scrollWidth > innerWidth) found.push('the page scrolls sideways');
            for (const node of card.querySelectorAll('*')) {
              const rect = node.getBoundingClientRect();
              if (rect.width > 0 && (rect.left < box.left - 1 || rect.right > box.right + 1)) {
                found.push(`${node.tagName}.${node.className} sticks out`);
              }
            }
            return found;
          });
          assert.deepEqual(faults, [], `${tab} at ${width} x ${height}`);
          if (tab === 'PORTFOLIO') {
            const names = (await readSheet(page)).items.map(([name]) => name);
            assert.ok(names.includes('N'.repeat(160)) && names.includes(`Collected card #${digits78}`), names.join());
          }
        }
        await page.close();
      }
    } finally {
      await chain.rpc('anvil_setBalance', [JUNK_ADDRESS, `0x${BALANCE.toString(16)}`]);
    }
  });
});
