// Nothing of an earlier dialog of the wallet popover stays on the screen around the next one: a
// dialog shown after others is compared, outside its card, with the same dialog shown first by a
// fresh start of the program, where nothing came before it. The program keeps its wallet in a
// keyring of this test's own across its starts. Screenshots land in
// test-artifacts/dialog-leftovers-desktop/ for a person to look at.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { stringToHex } from "viem";

import { startChain } from "../fixtures/chain/chain.mjs";
import { startMarketServer } from "../fixtures/market/server.mjs";
import { MAIL_EXAMPLE } from "../web/wallet/fixtures/typed-data-samples.mjs";
import { buildDir, fixtureTls, makeUser, programPath } from "./lib/program.mjs";
import { startPrivateKeyring } from "./lib/private_keyring.mjs";
import {
  ask, awaitPane, importTestPhrase, plate, popoverState, pressClosing, readReview, testAddress,
} from "./lib/wallet_driver.mjs";
import { startDrivenProgram } from "./lib/webdriver.mjs";

const artifacts = path.resolve("test-artifacts/dialog-leftovers-desktop");
const skip = fs.existsSync(programPath) ? false : `the desktop program is not built (${programPath})`;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Two captures of one picture differ by at most 2 in a channel; a leftover under the backdrop's
// tint is faint (a title of the last dialog shows 5 above the tint around it).
const tolerance = 4;
// Longer than one page of a review's detail, so the message's review has its tallest card.
const longMessage = stringToHex("kivo.stall sign-in\n".repeat(600));
const typedData = JSON.stringify({ ...MAIL_EXAMPLE, domain: { ...MAIL_EXAMPLE.domain, chainId: 4663 } });

describe("the wallet popover's dialogs in the program", { skip, timeout: 600_000 }, () => {
  let chain;
  let market;
  let user;
  let keyring;
  let session;

  async function startSession() {
    session = await startDrivenProgram(user);
    await session.switchTo("market");
    await session.driver.wait(() => session.run("return typeof window.kivoNative === 'object';"), 30_000);
  }

  async function restart() {
    await session.stop();
    await startSession();
  }

  before(async () => {
    fs.mkdirSync(artifacts, { recursive: true });
    chain = await startChain({ buildDir });
    market = await startMarketServer({ tls: fixtureTls });
    user = makeUser();
    keyring = await startPrivateKeyring(user);
    await startSession();
    assert.deepEqual(await importTestPhrase(session), { value: [testAddress] });
    // The next start's first dialog is drawn where no dialog has been drawn yet.
    await restart();
  });

  after(async () => {
    await session?.stop();
    await keyring?.stop();
    user?.remove();
    await market?.close();
    await chain?.stop();
  });

  const request = (method, params) =>
    ask(session, method, `kivoNative.provider.request(${JSON.stringify({ method, params })})`);
  const openWallet = () => ask(session, "kivo_openWallet", "kivoNative.openWallet()");
  const sendTransaction = () =>
    request("eth_sendTransaction", [{ from: testAddress, to: chain.accounts[1].address, value: "0x1" }]);

  // The screen under the window once two captures a second apart agree, as a PNG in the
  // artifacts and as RGB bytes, with the card's rectangle in the window. The popover is shown.
  async function captureDialog(name) {
    await session.driver.wait(async () => (await popoverState(session)) === "shown", 60_000, "the popover shown");
    const [x, y, width, height, card] = await session.run(`
      const box = document.querySelector(".hud-wallet").getBoundingClientRect();
      return [screenX, screenY, innerWidth, innerHeight,
              [box.left, box.top, box.right, box.bottom].map(Math.round)];`);
    const size = `${width}x${height}`;
    const capture = () => execFileSync("import", ["-window", "root", "-crop", `${size}+${x}+${y}`, "-depth", "8", "rgb:-"],
                                       { maxBuffer: 64 * 1024 * 1024 });
    let pixels = capture();
    for (let tries = 0; tries < 30; tries++) {
      await sleep(1000);
      const again = capture();
      if (again.equals(pixels)) {
        execFileSync("convert", ["-size", size, "-depth", "8", "rgb:-", path.join(artifacts, `${name}.png`)],
                     { input: pixels });
        return { width, height, card, pixels };
      }
      pixels = again;
    }
    throw new Error(`the screen with ${name} did not settle`);
  }

  // The pixels outside the card where the two captures differ by more than a rounding.
  function differencesOutsideCard(shown, alone) {
    assert.deepEqual([shown.width, shown.height, shown.card], [alone.width, alone.height, alone.card]);
    const [left, top, right, bottom] = shown.card;
    let count = 0;
    let largest = 0;
    for (let y = 0; y < shown.height; y++) {
      for (let x = 0; x < shown.width; x++) {
        if (x >= left && x < right && y >= top && y < bottom) continue;
        const at = (y * shown.width + x) * 3;
        const apart = Math.max(...[0, 1, 2].map((channel) =>
          Math.abs(shown.pixels[at + channel] - alone.pixels[at + channel])));
        largest = Math.max(largest, apart);
        if (apart > tolerance) count++;
      }
    }
    return { count, largest };
  }

  test("CONFIRM TRANSACTION after the signing reviews and \"Your wallet\" after the Profile sheet show nothing of them",
       async () => {
    let sent = await sendTransaction();
    await readReview(session, "CONFIRM TRANSACTION");
    const confirmAlone = await captureDialog("confirm-transaction-alone");
    await pressClosing(session, plate("Reject"));
    assert.equal((await sent()).error?.code, 4001);

    const signed = await request("personal_sign", [longMessage, testAddress]);
    await readReview(session, "SIGN MESSAGE");
    await captureDialog("sign-message");
    await pressClosing(session, plate("Reject"));
    assert.equal((await signed()).error?.code, 4001);

    sent = await sendTransaction();
    await readReview(session, "CONFIRM TRANSACTION");
    const confirmAfterMessage = await captureDialog("confirm-transaction-after-sign-message");
    await pressClosing(session, plate("Reject"));
    assert.equal((await sent()).error?.code, 4001);

    const signedData = await request("eth_signTypedData_v4", [testAddress, typedData]);
    await readReview(session, "SIGN REQUEST");
    await captureDialog("sign-request");
    await pressClosing(session, plate("Reject"));
    assert.equal((await signedData()).error?.code, 4001);

    sent = await sendTransaction();
    await readReview(session, "CONFIRM TRANSACTION");
    const confirmAfterRequest = await captureDialog("confirm-transaction-after-sign-request");
    await pressClosing(session, plate("Reject"));
    assert.equal((await sent()).error?.code, 4001);

    // The Profile sheet, then a lock: the next opening shows "Your wallet".
    const profile = await openWallet();
    await awaitPane(session, ["Profile"]);
    await session.driver.wait(async () => {
      const locks = await session.run(`
          return [...document.querySelectorAll("button")].some((button) => button.textContent.trim() === "LOCK WALLET");`);
      if (!locks) await session.run('document.getElementById("hud-me-tab-account")?.click();');
      return locks;
    }, 60_000, "the ACCOUNT tab did not show LOCK WALLET");
    await captureDialog("profile");
    await pressClosing(session, '//button[normalize-space(.)="LOCK WALLET"]');
    assert.equal((await profile()).error?.code, 4001);

    let opened = await openWallet();
    await awaitPane(session, ["Your wallet"]);
    await session.find(plate("Connect wallet"));
    const walletAfter = await captureDialog("your-wallet-after-profile");
    await pressClosing(session, '//button[@id="close"]');
    assert.equal((await opened()).error?.code, 4001);

    await restart();
    opened = await openWallet();
    await awaitPane(session, ["Your wallet"]);
    await session.find(plate("Connect wallet"));
    const walletAlone = await captureDialog("your-wallet-alone");
    await pressClosing(session, '//button[@id="close"]');
    assert.equal((await opened()).error?.code, 4001);

    const leftovers = {
      "CONFIRM TRANSACTION after SIGN MESSAGE": differencesOutsideCard(confirmAfterMessage, confirmAlone),
      "CONFIRM TRANSACTION after SIGN REQUEST": differencesOutsideCard(confirmAfterRequest, confirmAlone),
      '"Your wallet" after the Profile sheet': differencesOutsideCard(walletAfter, walletAlone),
    };
    assert.deepEqual(Object.values(leftovers).map(({ count }) => count), [0, 0, 0], JSON.stringify(leftovers));
  });
});
