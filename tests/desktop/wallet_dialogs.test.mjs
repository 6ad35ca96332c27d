// The wallet dialog end to end in the real program: the market page asks for accounts, the user
// creates a wallet in the popover and the market page receives its address; the wallet is locked,
// removed and restored from the standard test phrase. The secret is read back from the session's
// real keyring.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { mnemonicToAccount } from "viem/accounts";

import { startMarketServer } from "../fixtures/market/server.mjs";
import { buildDir, fixtureTls, makeUser, programPath } from "./lib/program.mjs";
import {
  ask as askIn, captureScreen, holdWalletStorage, paneTitle, plate, pressClosing, storedSecret, testAddress,
  testPhrase,
} from "./lib/wallet_driver.mjs";
import { startDrivenProgram } from "./lib/webdriver.mjs";

const artifacts = path.resolve("test-artifacts/wallet-dialogs-desktop");

// The page that answers the market's requests comes with its own change; until a build carries it
// there is nothing here to drive.
const walletScript = path.join(buildDir, "web/dist/wallet.js");
const skip = !fs.existsSync(programPath) ? `the desktop program is not built (${programPath})`
    : !fs.readFileSync(walletScript, "utf8").includes("wallet_ready") ? "this build's wallet page does not start"
    : false;

describe("the wallet dialog in the program", { skip }, () => {
  let market;
  let user;
  let session;
  let walletStorage;

  before(async () => {
    // Before any fixture address: a test holding one may be waiting for the wallet's storage.
    walletStorage = await holdWalletStorage();
    fs.mkdirSync(artifacts, { recursive: true });
    market = await startMarketServer({ tls: fixtureTls });
    user = makeUser();
    session = await startDrivenProgram(user);
    await session.switchTo("market");
    await session.driver.wait(() => session.run("return typeof window.kivoNative === 'object';"), 20_000);
  });

  after(async () => {
    await session?.stop();
    await market?.close();
    user?.remove();
    walletStorage?.release();
  });

  const ask = (method, call) => askIn(session, method, call);
  const title = () => paneTitle(session);

  test("a wallet created in the popover answers eth_requestAccounts", async () => {
    const accounts = await ask("eth_requestAccounts");
    await session.switchTo("wallet");
    await session.click(plate("Create wallet"));
    await session.find(plate("I saved my backup"));
    const words = await session.run(
        'return [...document.querySelectorAll(".hud-wallet-backup li")].map((item) => item.textContent);');
    assert.equal(words.length, 12);
    await captureScreen(path.join(artifacts, "backup.png"));
    await pressClosing(session, plate("I saved my backup"));

    const address = mnemonicToAccount(words.join(" ")).address;
    assert.deepEqual(await accounts(), { value: [address] });
    assert.deepEqual(storedSecret(), { kind: "mnemonic", value: words.join(" ") });
    assert.deepEqual(await (await ask("eth_accounts"))(), { value: [address] });
  });

  test("locking ends the dialog and the market page sees no account", async () => {
    const opened = await ask("kivo_openWallet", "kivoNative.openWallet()");
    await session.switchTo("wallet");
    // A press on the tab before the popover is on screen, or while the sheet is still being
    // mounted, may be lost: the tab is pressed again until its panel shows.
    await session.driver.wait(async () => {
      const shown = await session.run(`
          return document.hasFocus() &&
              [...document.querySelectorAll("button")].some((button) => button.textContent.trim() === "LOCK WALLET");`);
      if (!shown) await session.run('document.getElementById("hud-me-tab-account")?.click();');
      return shown;
    }, 60_000, "the ACCOUNT tab did not show LOCK WALLET");
    await pressClosing(session, `//button[normalize-space(.)="LOCK WALLET"]`);
    assert.deepEqual(await opened(), { error: { code: 4001, message: "Wallet request cancelled." } });
    assert.deepEqual(await (await ask("eth_accounts"))(), { value: [] });
  });

  test("the test phrase restores its account after the created wallet is removed", async () => {
    const accounts = await ask("eth_requestAccounts");
    await session.switchTo("wallet");
    await session.click(plate("Remove from this device"));
    await session.type('//input[@aria-label="Type REMOVE"]', "REMOVE");
    await session.click(plate("Remove wallet"));
    await session.click(plate("Import wallet"));
    await session.type("//textarea", testPhrase);
    assert.equal(await title(), "Restore your wallet");
    await captureScreen(path.join(artifacts, "import.png"));
    await pressClosing(session, plate("Import wallet"));

    assert.deepEqual(await accounts(), { value: [testAddress] });
    assert.deepEqual(storedSecret(), { kind: "mnemonic", value: testPhrase });
  });
});
