// The wallet dialog end to end in the real program: the market page asks for accounts, the user
// creates a wallet in the popover and the market page receives its address; the wallet is locked,
// removed and restored from the standard test phrase. The secret is read back from the session's
// real keyring.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { mnemonicToAccount } from "viem/accounts";

import { startMarketServer } from "../fixtures/market/server.mjs";
import { buildDir, identifier, makeUser, programPath } from "./lib/program.mjs";
import { startDrivenProgram } from "./lib/webdriver.mjs";

const artifacts = path.resolve("test-artifacts/wallet-dialogs-desktop");
const JUNK = "test test test test test test test test test test test junk";
const JUNK_ADDRESS = "0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266";
const plate = (label) => `//main[@id="content"]//button[normalize-space(.)="${label}"]`;

// What the display shows: the market window with the popover over it, once the popover's frame
// has reached the screen (software rendering on a busy machine takes a few seconds).
async function screen(name) {
  await new Promise((resolve) => setTimeout(resolve, 5000));
  execFileSync("import", ["-window", "root", "-crop", "1440x900+0+0", path.join(artifacts, name)]);
}

// The page that answers the market's requests comes with its own change; until a build carries it
// there is nothing here to drive.
const walletScript = path.join(buildDir, "web/dist/wallet.js");
const skip = !fs.existsSync(programPath) ? `the desktop program is not built (${programPath})`
    : !fs.readFileSync(walletScript, "utf8").includes("wallet_ready") ? "this build's wallet page does not start"
    : false;

function storedSecret() {
  const text = execFileSync("secret-tool",
                           ["lookup", "service", identifier, "username", "kivostall.wallet.v1"],
                           { encoding: "utf8" });
  return JSON.parse(text);
}

describe("the wallet dialog in the program", { skip }, () => {
  let market;
  let user;
  let session;

  before(async () => {
    fs.mkdirSync(artifacts, { recursive: true });
    const keys = path.join(buildDir, "test-keys");
    market = await startMarketServer({
      tls: { certPath: path.join(keys, "tls.crt"), keyPath: path.join(keys, "tls.key") },
    });
    user = makeUser();
    session = await startDrivenProgram(user);
    await session.switchTo("market");
    await session.driver.wait(() => session.run("return typeof window.kivoNative === 'object';"), 20_000);
  });

  after(async () => {
    await session?.stop();
    await market?.close();
    user?.remove();
  });

  // Starts a provider request in the demo market's page; the returned function waits for its
  // outcome there, {value} or {error: {code, message}}.
  async function ask(method, call = `kivoNative.provider.request({ method: "${method}" })`) {
    await session.switchTo("market");
    const slot = await session.run(`
      window.__asked = (window.__asked ?? 0) + 1;
      const slot = "asked" + window.__asked;
      ${call}.then((value) => (window[slot] = { value }),
                   (error) => (window[slot] = { error: { code: error.code, message: error.message } }));
      return slot;`);
    return async () => {
      await session.switchTo("market");
      return session.driver.wait(() => session.run(`return window["${slot}"] ?? false;`), 60_000);
    };
  }

  async function title() {
    return session.run('return document.getElementById("title").textContent;');
  }

  test("a wallet created in the popover answers eth_requestAccounts", async () => {
    const accounts = await ask("eth_requestAccounts");
    await session.switchTo("wallet");
    await session.click(plate("Create wallet"));
    await session.find(plate("I saved my backup"));
    const words = await session.run(
        'return [...document.querySelectorAll(".hud-wallet-backup li")].map((item) => item.textContent);');
    assert.equal(words.length, 12);
    await screen("backup.png");
    await session.click(plate("I saved my backup"));

    const address = mnemonicToAccount(words.join(" ")).address;
    assert.deepEqual(await accounts(), { value: [address] });
    assert.deepEqual(storedSecret(), { kind: "mnemonic", value: words.join(" ") });
    assert.deepEqual(await (await ask("eth_accounts"))(), { value: [address] });
  });

  test("locking ends the dialog and the market page sees no account", async () => {
    const opened = await ask("kivo_openWallet", "kivoNative.openWallet()");
    await session.switchTo("wallet");
    await session.click(`//*[@role="tab" and normalize-space(.)="ACCOUNT"]`);
    await session.click(`//button[normalize-space(.)="LOCK WALLET"]`);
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
    await session.type("//textarea", JUNK);
    assert.equal(await title(), "Restore your wallet");
    await screen("import.png");
    await session.click(plate("Import wallet"));

    assert.deepEqual(await accounts(), { value: [JUNK_ADDRESS] });
    assert.deepEqual(storedSecret(), { kind: "mnemonic", value: JUNK });
  });
});
