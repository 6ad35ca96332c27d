// Every pane of the wallet page over the demo market at the window's smallest and default sizes:
// the card fits the viewport, nothing inside it overflows sideways, and the fonts are the page's
// own. The screenshots land in test-artifacts/wallet-dialogs/ for a person to look at.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { launchChromium } from '../lib/chromium.mjs';
import { startMarketServer } from '../../fixtures/market/server.mjs';
import { button, JUNK, press, startDialogBed, WALLET_SECRET_KEY } from './fixtures/dialog-bed.mjs';

const ARTIFACTS = fileURLToPath(new URL('../../../test-artifacts/wallet-dialogs/', import.meta.url));
const STORED_JUNK = { [WALLET_SECRET_KEY]: JSON.stringify({ kind: 'mnemonic', value: JUNK }) };
const OTHER_ADDRESS = '0x70997970C51812dc3A010C7d01b50e0d17dc79C8';
const REVIEW = {
  title: 'CONFIRM TRANSACTION',
  rows: [
    { label: 'FROM', value: '0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266' },
    { label: 'TO', value: OTHER_ADDRESS },
    { label: 'VALUE', value: '1.5 ETH' },
    { label: 'MAX NETWORK FEE', value: '0.000042 ETH' },
  ],
  detail: `0xa9059cbb${'0'.repeat(24)}${'ab'.repeat(20)}`.repeat(300),
};

const title = (page, text) =>
  page.waitForFunction((t) => document.getElementById('title').textContent === t, text, { polling: 20 });

// Each pane: how to reach it from a fresh page.
const panes = {
  review: async (page) => {
    await page.evaluate((r) => window.__kivo.review(r), REVIEW);
    await title(page, 'CONFIRM TRANSACTION');
  },
  'create-or-import': async (page) => {
    await page.evaluate(() => window.__kivo.wallet());
    await button(page, 'Create wallet').waitFor();
  },
  backup: async (page) => {
    await panes['create-or-import'](page);
    await press(page, 'Create wallet');
    await title(page, 'Your backup');
  },
  import: async (page) => {
    await panes['create-or-import'](page);
    await press(page, 'Import wallet');
    await title(page, 'Restore your wallet');
    await page.fill('textarea', 'not a phrase');
    await press(page, 'Import wallet');
    await page.waitForSelector('#error');
  },
  locked: async (page) => {
    await page.evaluate((entries) => window.__fakeShell.storage.set(...entries), Object.entries(STORED_JUNK)[0]);
    await page.evaluate(() => window.__kivo.wallet());
    await title(page, 'Your wallet');
  },
  remove: async (page) => {
    await panes.locked(page);
    await press(page, 'Remove from this device');
    await title(page, 'Remove local wallet?');
  },
  profile: async (page) => {
    await page.evaluate((entries) => window.__fakeShell.storage.set(...entries), Object.entries(STORED_JUNK)[0]);
    await page.evaluate(() => window.__kivo.connectStored());
    await page.evaluate(() => window.__kivo.wallet());
    await title(page, 'Profile');
  },
  fund: async (page) => {
    await panes.profile(page);
    await press(page, 'FUND WALLET');
    await title(page, 'Fund your wallet');
  },
  transfer: async (page) => {
    await panes.profile(page);
    await press(page, 'TRANSFER');
    await title(page, 'Transfer ETH');
  },
  'transfer-review': async (page) => {
    await page.evaluate((review) => window.__kivo.setSend(({ review: step }) => step(review)), REVIEW);
    await panes.transfer(page);
    await page.fill('[aria-label="Destination address"]', OTHER_ADDRESS);
    await page.fill('[aria-label="Amount in ETH"]', '1.5');
    await press(page, 'Review transfer');
    await title(page, 'Review transfer');
  },
  submitted: async (page) => {
    await panes.transfer(page);
    await page.fill('[aria-label="Destination address"]', OTHER_ADDRESS);
    await page.fill('[aria-label="Amount in ETH"]', '1.5');
    await press(page, 'Review transfer');
    await press(page, 'Send ETH');
    await title(page, 'Transfer submitted');
  },
  unavailable: async (page) => {
    await page.evaluate(() => window.__kivo.dialogs.showUnavailablePane());
  },
};

let bed;
let market;
const backgrounds = new Map();
before(async () => {
  mkdirSync(ARTIFACTS, { recursive: true });
  bed = await startDialogBed();
  market = await startMarketServer({ host: '127.0.0.1', port: 0 });
  const browser = await launchChromium();
  for (const [width, height] of [[800, 600], [1440, 900]]) {
    const context = await browser.newContext({ viewport: { width, height }, ignoreHTTPSErrors: true });
    const page = await context.newPage();
    await page.goto(market.url('/market'));
    backgrounds.set(width, (await page.screenshot()).toString('base64'));
    await context.close();
  }
  await browser.close();
});
after(async () => {
  await bed?.close();
  await market?.close();
});

// What does not fit: the card outside the viewport, or an element wider than its box.
function layoutFaults() {
  const faults = [];
  const card = document.querySelector('.hud-wallet').getBoundingClientRect();
  if (card.left < 0 || card.top < 0 || card.right > innerWidth || card.bottom > innerHeight) {
    faults.push(`card ${JSON.stringify(card)} outside ${innerWidth}x${innerHeight}`);
  }
  for (const node of document.querySelectorAll('.hud-wallet *')) {
    if (node.scrollWidth > node.clientWidth + 1 && getComputedStyle(node).overflowX !== 'auto' && node.clientWidth > 0) {
      faults.push(`${node.tagName}.${node.className} ${node.scrollWidth} > ${node.clientWidth}`);
    }
    const box = node.getBoundingClientRect();
    if (box.width > 0 && (box.left < card.left - 1 || box.right > card.right + 1)) {
      faults.push(`${node.tagName}.${node.className} sticks out sideways`);
    }
  }
  return faults;
}

for (const [width, height] of [[800, 600], [1440, 900]]) {
  test(`every pane fits at ${width} x ${height} in the page's own fonts`, async () => {
    for (const [name, reach] of Object.entries(panes)) {
      const page = await bed.openPage({ width, height, context: { permissions: ['clipboard-write'] } });
      await page.evaluate((image) => {
        document.documentElement.style.background = `url(data:image/png;base64,${image}) top left / cover`;
      }, backgrounds.get(width));
      await reach(page);
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: `${ARTIFACTS}${name}-${width}x${height}.png` });
      assert.deepEqual(await page.evaluate(layoutFaults), [], name);
      const fonts = await page.evaluate(() => ({
        loaded: [...document.fonts].filter((font) => font.status === 'loaded').map((font) => font.family).sort(),
        title: getComputedStyle(document.getElementById('title')).fontFamily,
        violations: window.__fakeShell.violations,
      }));
      assert.deepEqual(fonts.loaded, ['Clash Display', 'Supreme'], name);
      assert.match(fonts.title, /^"Clash Display"/, name);
      assert.deepEqual(fonts.violations, [], name);
      await page.close();
    }
  });
}
