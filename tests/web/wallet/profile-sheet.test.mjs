// The profile sheet in Chromium, in the real wallet dialog (fixtures/profile-bed.mjs): the main path,
// slow and broken answers, the keyboard and the copy feedback, and the longest values the limits
// allow. Screenshots land in test-artifacts/profile-sheet/ for a person to look at.
import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, test } from 'node:test';
import { placePackPool } from '../../fixtures/market-api/pool.mjs';
import { accountAnswers, imageCdnOrigin } from '../../fixtures/market-api/server.mjs';
import { cancelled, JUNK_ADDRESS, settled } from './fixtures/dialog-bed.mjs';
import {
  ACCOUNT, api, apiRequests, ARTIFACTS, BALANCE, chain, list, openProfile, pictures, POOL, PORTFOLIO_NOTICE,
  PRICE_NOTICE, PRICE_PATH, profileWith, readSheet, ready, RUNTIME, SEALED, showTab, until, useProfileBed,
  VERSIONS_PATH,
} from './fixtures/profile-bed.mjs';

useProfileBed();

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
