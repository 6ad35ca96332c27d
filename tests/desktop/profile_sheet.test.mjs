// The profile sheet in the real program over the demo market, on a display with openbox so the
// window can be brought to its smallest size: the wallet page reads the balance from the local
// chain's front and the identity, price and pictures from the market API fixture, and shows them
// as the user would see them. Screenshots land in test-artifacts/profile-sheet-desktop/ for a
// person to look at.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startChain } from "../fixtures/chain/chain.mjs";
import { accountAnswers, imageCdnHost, imageCdnOrigin, startMarketApiFixture } from "../fixtures/market-api/server.mjs";
import { startMarketServer } from "../fixtures/market/server.mjs";
import { startManagedDisplay } from "./lib/managed_display.mjs";
import { buildDir, fixtureTls, makeUser, programPath, waitFor } from "./lib/program.mjs";
import { startPrivateKeyring } from "./lib/private_keyring.mjs";
import { ask, importTestPhrase, testAddress } from "./lib/wallet_driver.mjs";
import { startDrivenProgram } from "./lib/webdriver.mjs";

const artifacts = path.resolve("test-artifacts/profile-sheet-desktop");
const title = "kivo.stall";
const skip = fs.existsSync(programPath) ? false : `the desktop program is not built (${programPath})`;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// 1.234567891 ether at the fixture's 3000 dollars.
const balance = 1_234_567_891_000_000_000n;
const runtime = { id: "kivo-1", market: "0x00000000000000000000000000000000000b0001" };

const until = (check, what, timeoutMs = 30_000) => waitFor(check, what, timeoutMs);

describe("the profile sheet in the program", { skip }, () => {
  let screen;
  let keyring;
  let chain;
  let api;
  let market;
  let user;
  let session;
  let opened;

  before(async () => {
    fs.mkdirSync(artifacts, { recursive: true });
    chain = await startChain({ buildDir });
    await chain.rpc("anvil_setBalance", [testAddress, `0x${balance.toString(16)}`]);
    // Addresses in the order the other desktop tests take them (chain, market, then the rest), so
    // no two tests each hold one the other waits for.
    market = await startMarketServer({ tls: fixtureTls });
    api = await startMarketApiFixture(buildDir);
    api.script(accountAnswers(testAddress, { runtime }));
    screen = await startManagedDisplay();
    // A keyring of its own: the wallet this test stores never meets the other desktop tests'.
    user = makeUser();
    keyring = await startPrivateKeyring(user);
    user.env.DISPLAY = screen.display;
    session = await startDrivenProgram(user);
    await session.switchTo("market");
    await until(() => session.run("return typeof window.kivoNative === 'object';"), "the market page's bridge");
  });

  after(async () => {
    await session?.stop();
    await keyring?.stop();
    user?.remove();
    await screen?.stop();
    await market?.close();
    await api?.close();
    await chain?.stop();
  });

  // The sheet's texts, in the wallet web view.
  const sheet = () =>
    session.run(`
      const text = (selector) => [...document.querySelectorAll(selector)].map((node) => node.textContent);
      const picture = document.querySelector(".hud-me-face img");
      return {
        busy: document.querySelector(".hud-me")?.getAttribute("aria-busy") ?? null,
        hero: text(".hud-me-hero > div:first-child > *"),
        who: text(".hud-me-who > div:first-child > *"),
        picture: picture && { src: picture.src, width: picture.naturalWidth },
      };`);

  test("shows the balance anvil holds, the name and the picture from the image host", async () => {
    assert.deepEqual(await importTestPhrase(session), { value: [testAddress] });

    opened = await ask(session, "kivo_openWallet", "kivoNative.openWallet()");
    await session.switchTo("wallet");
    await until(async () => (await sheet()).busy === "false", "the sheet's data");
    await until(async () => (await sheet()).picture?.width > 0, "the profile picture");
    const shown = await sheet();
    assert.deepEqual(shown.hero, ["CASH", "$3,703.70", "1.234567 ETH · $3,000 / ETH"]);
    assert.equal(BigInt(await chain.rpc("eth_getBalance", [testAddress, "latest"])), balance);
    assert.deepEqual(shown.who, ["@pack_ripper", "0xf39F…2266", "CONNECTED"]);
    assert.equal(shown.picture.src, `${imageCdnOrigin}/faces/ripper.png`);
    assert.ok(api.requests.some((request) => request.host === imageCdnHost && request.path === "/faces/ripper.png"));
    assert.ok(api.requests.every((request) => !request.credentials));
    await sleep(3000);
    await screen.screenshot(path.join(artifacts, "wallet-1440x900.png"));
    await session.click('//*[@role="tab" and normalize-space(.)="PORTFOLIO"]');
    await sleep(3000);
    await screen.screenshot(path.join(artifacts, "portfolio-1440x900.png"));
  });

  test("at the window's smallest size the sheet still fits", async () => {
    assert.ok(await screen.window("resize", title, "800", "600"));
    await session.switchTo("wallet");
    await until(async () => (await session.run("return innerWidth;")) === 800, "the popover at 800 px");
    await session.click('//*[@role="tab" and normalize-space(.)="WALLET"]');
    const card = await session.run(`
      const box = document.querySelector(".hud-wallet").getBoundingClientRect();
      return [box.left, box.top, box.right, box.bottom, innerWidth, innerHeight];`);
    assert.ok(card[0] >= 0 && card[1] >= 0 && card[2] <= card[4] && card[3] <= card[5], `card at ${card}`);
    await sleep(3000);
    await screen.screenshot(path.join(artifacts, "wallet-800x600.png"));

    await session.click('//*[@role="tab" and normalize-space(.)="ACCOUNT"]');
    await session.click('//button[normalize-space(.)="LOCK WALLET"]');
    assert.deepEqual(await opened(), { error: { code: 4001, message: "Wallet request cancelled." } });
  });
});
