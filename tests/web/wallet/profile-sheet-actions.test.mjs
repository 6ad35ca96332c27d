// The profile sheet in Chromium (fixtures/profile-bed.mjs) under the user's hand: each action runs
// once however it is clicked, the focus stays where the user left it and the card keeps its place.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { accountAnswers } from '../../fixtures/market-api/server.mjs';
import { JUNK_ADDRESS } from './fixtures/dialog-bed.mjs';
import {
  ACCOUNT, openProfile, PRICE_NOTICE, PRICE_PATH, readSheet, ready, showTab, until, useProfileBed,
} from './fixtures/profile-bed.mjs';

useProfileBed();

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
