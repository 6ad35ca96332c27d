// The wallet dialog's transfer in Chromium, sent by the page's own signing path to the local chain
// through a front that fails the broadcast: what the review shows while it sends, after a failed
// send (send again, or go back), and the form's values on the way back.
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, afterEach, before, test } from 'node:test';
import { startChain } from '../../fixtures/chain/chain.mjs';
import { button, card, JUNK, press, startDialogBed, WALLET_SECRET_KEY } from './fixtures/dialog-bed.mjs';

const repoRoot = fileURLToPath(new URL('../../../', import.meta.url));
const buildDir = process.env.KIVO_BUILD ?? path.join(repoRoot, 'build/dev');
const STORED_JUNK = { [WALLET_SECRET_KEY]: JSON.stringify({ kind: 'mnemonic', value: JUNK }) };
const RAW_SEND = 'eth_sendRawTransaction';

let chain;
let bed;
let snapshot;
before(async () => {
  chain = await startChain({ buildDir, faults: true });
  // The bed's made-up page origin counts as a public site, which Chromium keeps from loopback hosts.
  bed = await startDialogBed({ chromiumArgs: ['--disable-features=LocalNetworkAccessChecks'] });
  snapshot = await chain.snapshot();
});
after(async () => {
  await bed?.close();
  await chain?.stop();
});
afterEach(async () => {
  chain.faults.clear();
  chain.faults.onCall = null;
  await chain.revert(snapshot);
  snapshot = await chain.snapshot();
});

const recipient = () => chain.accounts[1].address;
const pane = (page, title) =>
  page.waitForFunction((t) => document.getElementById('title').textContent === t, title, { polling: 20 });
const rawSends = () => chain.faults.calls.filter(({ method }) => method === RAW_SEND).length;

// The wallet dialog of the connected test phrase on its transfer form, filled in.
async function fillTransfer(to, amount) {
  const page = await bed.openPage({ storage: STORED_JUNK, context: { ignoreHTTPSErrors: true } });
  await page.evaluate(async () => {
    await window.__kivo.connectStored();
    window.__kivo.sendOnChain();
    window.__kivo.wallet();
  });
  await press(page, 'TRANSFER');
  await pane(page, 'Transfer ETH');
  await page.fill('[aria-label="Destination address"]', to);
  await page.fill('[aria-label="Amount in ETH"]', amount);
  return page;
}

// The broadcast waits at the front until the returned release is called; then it fails.
function holdAndFailNextBroadcast() {
  let release;
  const gate = new Promise((resolve) => (release = resolve));
  chain.faults.fault(RAW_SEND, 'error', { once: true });
  chain.faults.onCall = async ({ method }) => {
    if (method === RAW_SEND) await gate;
  };
  return release;
}

const plates = (page) => page.evaluate(() =>
  [...document.querySelectorAll('#content button')].map((node) => [node.textContent, !node.disabled]));

test('while it sends the review shows it and holds its plates; a failed send can be sent again', async () => {
  const page = await fillTransfer(recipient(), '0.5');
  const release = holdAndFailNextBroadcast();
  const sendsBefore = rawSends();
  await press(page, 'Review transfer');
  await pane(page, 'Review transfer');
  await press(page, 'Send ETH');
  await until(() => rawSends() === sendsBefore + 1);
  assert.deepEqual(await plates(page), [['Sending…', false], ['Back', false]]);
  assert.equal(await page.getAttribute('#content section', 'aria-busy'), 'true');
  // A press on the held "Back" does nothing.
  await page.evaluate(() => [...document.querySelectorAll('#content button')].at(-1).click());
  assert.equal((await card(page)).title, 'Review transfer');

  release();
  await page.waitForSelector('#error');
  const failed = await card(page);
  assert.equal(failed.title, 'Review transfer');
  assert.match(failed.error, /0x[0-9a-f]{64}/);
  assert.deepEqual(await plates(page), [['Send ETH', true], ['Back', true]]);
  const recorded = failed.error.match(/0x[0-9a-f]{64}/)[0];

  // Sent again: the recorded transaction is retried under its own review, then reaches the chain.
  await press(page, 'Send ETH');
  await pane(page, 'RETRY TRANSACTION');
  await press(page, 'Continue');
  await pane(page, 'Transfer submitted');
  assert.equal(await page.textContent('.hud-wallet-hash'), recorded);
  const mined = await chain.rpc('eth_getTransactionByHash', [recorded]);
  assert.equal(mined.to.toLowerCase(), recipient().toLowerCase());
  assert.equal(BigInt(mined.value), 500_000_000_000_000_000n);
});

test('"Back" from the review, before or after a failed send, shows the form with its values', async () => {
  const to = ` ${recipient().toLowerCase()} `;
  const page = await fillTransfer(to, '1.25');
  const form = () => page.evaluate(() => [
    document.querySelector('[aria-label="Destination address"]').value,
    document.querySelector('[aria-label="Amount in ETH"]').value,
  ]);
  await press(page, 'Review transfer');
  await pane(page, 'Review transfer');
  await press(page, 'Back');
  await pane(page, 'Transfer ETH');
  assert.deepEqual(await form(), [to, '1.25']);
  assert.equal((await card(page)).error, null);

  holdAndFailNextBroadcast()();
  await press(page, 'Review transfer');
  await pane(page, 'Review transfer');
  await press(page, 'Send ETH');
  await page.waitForSelector('#error');
  await press(page, 'Back');
  await pane(page, 'Transfer ETH');
  assert.deepEqual(await form(), [to, '1.25']);
  assert.equal((await card(page)).error, null);
  assert.equal(await button(page, 'Review transfer').isEnabled(), true);
});

async function until(condition, timeoutMs = 20_000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error('the condition never held');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
