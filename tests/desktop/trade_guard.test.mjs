// The trade guard end to end in the real program: the five contracts of a market runtime on the
// local chain, a runtime manifest naming them signed with the build's test key and served by the
// content-delivery host, and the demo market's pack page buying, opening and selling through
// `kivoNative.provider`. A purchase and an opening pass without the popover ever showing and are
// mined; a sale asks first with "Confirm sale". A purchase the guard cannot verify is refused
// without a dialog.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startManifestCdn, manifestPayload } from "../fixtures/cdn/manifest-cdn.mjs";
import { startChain } from "../fixtures/chain/chain.mjs";
import {
  ENTROPY_FEE as FEE, MARKET_CONTRACTS, STARTER_PACK as PACK, approvedRuntime, installMarketContracts,
} from "../fixtures/chain/market-contracts.mjs";
import { startMarketServer } from "../fixtures/market/server.mjs";
import { buildDir, fixtureTls, makeUser, programPath, waitFor } from "./lib/program.mjs";
import {
  captureScreen, holdWalletStorage, importTestPhrase, paneTitle, plate, popoverState, pressClosing, testAddress,
} from "./lib/wallet_driver.mjs";
import { startDrivenProgram } from "./lib/webdriver.mjs";

const artifacts = path.resolve("test-artifacts/trade-guard-desktop");
const skip = fs.existsSync(programPath) ? false : `the desktop program is not built (${programPath})`;

const cancelled = { code: 4001, message: "Wallet request cancelled." };
const unverified = "This trade could not be verified. Refresh the market and try again.";

const until = (check, what, timeoutMs = 120_000) => waitFor(check, what, timeoutMs);

describe("the trade guard in the program", { skip }, () => {
  let chain;
  let cdn;
  let market;
  let user;
  let session;
  let walletStorage;

  const inView = async (label, script) => {
    await session.switchTo(label);
    return session.run(script);
  };
  // The visibility changes the market page has heard, and those since a count of them.
  const heardCount = () => inView("market", "return window.heard.length;");
  const heardSince = (count) => inView("market", `return window.heard.slice(${count});`);
  const outcomes = () => inView("market", "return window.packOutcomes.slice();");

  // Clicks one of the pack page's buttons and, until the page has the outcome, checks that the
  // popover is hidden; answers the outcome and every state the popover was seen in, a shown one
  // with the title of its pane.
  async function pressWatching(label) {
    const earlier = (await outcomes()).length;
    await session.switchTo("market");
    await session.click(`//button[normalize-space(.)="${label}"]`);
    const seen = new Set();
    const outcome = await until(async () => {
      const state = await popoverState(session);
      seen.add(state === "shown" ? `shown: ${await paneTitle(session)}` : state);
      return (await outcomes())[earlier];
    }, `the outcome of "${label}"`);
    return { outcome, seen: [...seen] };
  }

  const minedTransaction = async (hash) => {
    const receipt = await until(() => chain.rpc("eth_getTransactionReceipt", [hash]), `the receipt of ${hash}`);
    return { receipt, transaction: await chain.rpc("eth_getTransactionByHash", [hash]) };
  };

  before(async () => {
    // Before any fixture address: a test holding one may be waiting for the wallet's storage. The
    // addresses come in the order the other desktop tests take them (chain before market, as the
    // chain-read test does; market before content delivery, as the update test does), so no two
    // tests each hold one the other waits for.
    walletStorage = await holdWalletStorage();
    fs.mkdirSync(artifacts, { recursive: true });
    chain = await startChain({ buildDir });
    await installMarketContracts(chain, FEE);
    market = await startMarketServer({ tls: fixtureTls });
    market.setPack("starter-pack", PACK);
    cdn = await startManifestCdn(buildDir);
    cdn.serveManifest(manifestPayload({ runtimes: [approvedRuntime()] }));
    user = makeUser();
    session = await startDrivenProgram(user);
    await session.switchTo("market");
    await until(() => session.run("return typeof window.kivoNative === 'object';"), "the market page's bridge");
    assert.deepEqual(await importTestPhrase(session), { value: [testAddress] });

    await session.switchTo("market");
    await session.followLink('//a[normalize-space(.)="A pack"]',
                             "return document.readyState === 'complete' && Array.isArray(window.packOutcomes);",
                             "the pack page");
    // The market page hears itself seen again as the import's popover hides; what the tests hear
    // comes after that.
    await until(async () => (await popoverState(session)) === "hidden", "the popover hidden after the import");
    await inView("market", `
      window.heard = [];
      kivoNative.provider.on("visibilityChanged", (value) => window.heard.push(value));`);
  });

  after(async () => {
    await session?.stop();
    await market?.close();
    await cdn?.stop();
    await chain?.stop();
    user?.remove();
    walletStorage?.release();
  });

  test("the wallet page fetched the signed approvals from the content-delivery host and cached them", () => {
    assert.ok(cdn.manifestRequests >= 1);
    assert.equal(fs.readFileSync(path.join(user.dataFolder, "runtime-manifest.json"), "utf8"), cdn.envelope);
  });

  test("a purchase while the chain runs other code at an approved contract is refused without a dialog", async () => {
    const [pool, code] = MARKET_CONTRACTS.pool;
    await chain.rpc("anvil_setCode", [pool, "0x00ff"]);
    try {
      const { outcome, seen } = await pressWatching("Buy pack");
      assert.deepEqual(outcome, { action: "buy", error: { code: -32000, message: unverified } });
      assert.deepEqual(seen, ["hidden"]);
    } finally {
      await chain.rpc("anvil_setCode", [pool, code]);
    }
    assert.equal(await chain.rpc("eth_getTransactionCount", [testAddress, "latest"]), "0x0");
  });

  test("buying and opening a pack answer a hash without the popover showing, and both are mined", async () => {
    const heardBefore = await heardCount();
    const price = BigInt(PACK.priceWei) * BigInt(PACK.count);
    for (const [label, value] of [["Buy pack", price], ["Open pack", FEE]]) {
      const { outcome, seen } = await pressWatching(label);
      assert.ok(outcome.hash, `${label}: ${JSON.stringify(outcome)}`);
      assert.deepEqual(seen, ["hidden"], label);
      const { receipt, transaction } = await minedTransaction(outcome.hash);
      assert.equal(receipt.status, "0x1", label);
      assert.equal(transaction.from, testAddress.toLowerCase());
      assert.equal(transaction.to, PACK.market);
      assert.equal(BigInt(transaction.value), value, label);
    }
    assert.deepEqual(await heardSince(heardBefore), []);
  });

  test('a sale asks first with "Confirm sale" and its quantity, and rejecting it answers 4001', async () => {
    const heardBefore = await heardCount();
    await session.switchTo("market");
    await session.click('//button[normalize-space(.)="Sell pack"]');
    await session.switchTo("wallet");
    await until(async () => (await paneTitle(session)) === "Confirm sale", "the sale's review");
    const rows = await session.run(`
      return [...document.querySelectorAll(".hud-wallet-field")].map((field) =>
          [field.querySelector(".hud-wallet-label").textContent, field.querySelector(".hud-wallet-value").textContent]);`);
    assert.deepEqual(rows[0], ["QUANTITY", String(PACK.count)]);
    assert.ok(rows.some(([label]) => label === "MAX NETWORK FEE"), JSON.stringify(rows));
    await until(async () => (await popoverState(session)) === "shown", "the popover shown");
    await captureScreen(path.join(artifacts, "confirm-sale.png"));

    await pressClosing(session, plate("Reject"));
    const outcome = await until(async () => (await outcomes()).find((entry) => entry.action === "sell"), "the sale's outcome");
    assert.deepEqual(outcome, { action: "sell", error: cancelled });
    assert.equal(await chain.rpc("eth_getTransactionCount", [testAddress, "latest"]), "0x2");
    await until(async () => (await popoverState(session)) === "hidden", "the popover hidden after the rejection");
    assert.deepEqual(await heardSince(heardBefore), [false, true]);
  });
});
