// The program's own menus under a window manager, used with the real X pointer and keyboard. A menu
// of the program is not the user leaving its window: Paste from the recovery-phrase field's menu
// fills the field while the dialog stays open. Going to another window while the menu is open
// still cancels the request once the menu has closed (leaving without a menu: window_events).
// The wallet page offers no menu outside its inputs: nothing there to reload, go back to or open.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startMarketServer } from "../fixtures/market/server.mjs";
import { rgbOf, watchFieldFocus } from "./lib/field_focus.mjs";
import { startManagedDisplay } from "./lib/managed_display.mjs";
import { buildDir, fixtureTls, makeUser, programPath, waitFor } from "./lib/program.mjs";
import { startPrivateKeyring } from "./lib/private_keyring.mjs";
import { ask, awaitPane, paneTitle, plate, popoverState, testAddress, testPhrase } from "./lib/wallet_driver.mjs";
import { startDrivenProgram } from "./lib/webdriver.mjs";

const skip = fs.existsSync(programPath) ? false : `the desktop program is not built (${programPath})`;
const focusTool = path.join(buildDir, "tests/desktop/kivo_x_focus");
const artifacts = path.resolve("test-artifacts");
const title = "kivo.stall";
const cancelled = { error: { code: 4001, message: "Wallet request cancelled." } };
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const until = (check, what, timeoutMs = 30_000) => waitFor(check, what, timeoutMs);

describe("the program's menus under a window manager", { skip, timeout: 300_000 }, () => {
  let screen;
  let market;
  let user;
  let keyring;
  let session;

  before(async () => {
    fs.mkdirSync(artifacts, { recursive: true });
    screen = await startManagedDisplay();
    market = await startMarketServer({ tls: fixtureTls });
    // An empty wallet of its own, so the import pane with the phrase field opens.
    user = makeUser();
    keyring = await startPrivateKeyring(user);
    user.env.DISPLAY = screen.display;
    session = await startDrivenProgram(user);
    await until(() => screen.window("find", title), "the market window");
    await session.switchTo("market");
    await until(() => session.run("return typeof window.kivoNative === 'object';"), "the market page's bridge");
  });

  after(async () => {
    await session?.stop();
    await keyring?.stop();
    user?.remove();
    await market?.close();
    await screen?.stop();
  });

  // The box of an element of the shown popover on the screen: [left, top, right, bottom].
  async function boxOnScreen(selector) {
    const [left, top] = await screen.origin(title);
    await session.switchTo("wallet");
    const box = await session.run(`
      const box = document.querySelector(arguments[0]).getBoundingClientRect();
      return [box.left, box.top, box.right, box.bottom];`, selector);
    return box.map((edge, at) => Math.round((at % 2 === 0 ? left : top) + edge));
  }

  // Where on the screen the user points at an element of the shown popover: inside it, clear of
  // its edges.
  async function pointAt(selector) {
    const [left, top] = await boxOnScreen(selector);
    return [left + 24, top + 12];
  }

  // The market page asks for accounts on the empty wallet, and the user goes to the import pane.
  async function openPhraseField() {
    const accounts = await ask(session, "eth_requestAccounts");
    await awaitPane(session, ["Your local wallet"]);
    await session.click(plate("Import wallet"));
    await awaitPane(session, ["Restore your wallet"]);
    await until(async () => (await popoverState(session)) === "shown", "the popover shown");
    return accounts;
  }

  // Opens the menu of the element with the right button; the dialog stays open under it.
  async function openMenuAt(selector) {
    const [x, y] = await pointAt(selector);
    await screen.click(x, y, 3);
    await until(() => screen.popupShown(), "the context menu");
    await sleep(1000);
    await session.switchTo("wallet");
    assert.equal(await paneTitle(session), "Restore your wallet");
  }

  test("going to another window while the field's menu is open cancels the request once it closes",
       async () => {
    const accounts = await openPhraseField();
    await openMenuAt("textarea");
    const thief = spawn(focusTool, ["steal"], { env: user.env, stdio: ["ignore", "pipe", "ignore"] });
    try {
      await new Promise((resolve) => thief.stdout.once("data", resolve));
      // The menu has the keyboard while it is open; Escape closes it.
      await screen.type("key", "Escape");
      assert.deepEqual(await accounts(), cancelled);
    } finally {
      thief.kill("SIGKILL");
    }
    assert.ok(await screen.window("activate", title));
  });

  test("Paste from the phrase field's menu fills it and the dialog stays; elsewhere no menu opens",
       async () => {
    const accounts = await openPhraseField();
    const clipboard = await screen.copy(testPhrase);
    try {
      // Beside the field: the pane's note, where there is nothing to edit.
      const [x, y] = await pointAt(".hud-wallet-note");
      await screen.click(x, y, 3);
      await sleep(1500);
      assert.equal(await screen.popupShown(), false);

      const field = await boxOnScreen("textarea");
      const colours = await session.run(`
        const style = getComputedStyle(document.documentElement);
        return { ringColour: style.getPropertyValue("--accent"), textColour: style.getPropertyValue("--paper") };`);
      await openMenuAt("textarea");
      // The first item that can act in an empty field with text on the clipboard: Paste.
      await screen.type("key", "Down");
      await screen.type("key", "Return");
      // Read off the screen before WebDriver is asked anything: switching to a view gives it the
      // keyboard focus, as a click into the field would.
      const shown = await watchFieldFocus(screen, field, { ringColour: rgbOf(colours.ringColour),
                                                           textColour: rgbOf(colours.textColour) },
                                          artifacts, "context-menus-pasted-field");
      assert.deepEqual(shown, { ring: true, caret: true }, "the field shows its focus ring and caret after Paste");
      await session.switchTo("wallet");
      await until(async () => (await session.run('return document.querySelector("textarea").value;')) === testPhrase,
                  "the phrase pasted into the field");
    } finally {
      await clipboard.stop();
    }
    assert.equal(await popoverState(session), "shown");
    await session.click(plate("Import wallet"));
    assert.deepEqual(await accounts(), { value: [testAddress] });
  });
});
