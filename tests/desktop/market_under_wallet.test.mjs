// The market page under the shown wallet dialog, in the real program under a window manager, used
// with the real X keyboard, clipboard and pointer. A market page that calls prompt() or alert()
// while the user types a recovery phrase into the wallet gets nothing of it, and the wallet's field
// holds it all; a select's list the page has open closes when the dialog shows, and a page in full
// screen leaves it then and gets none while the dialog shows. Once the dialog is gone the page's
// own dialogs, lists and full screen work as before.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startManagedDisplay } from "./lib/managed_display.mjs";
import { startMarketFixture } from "./lib/market_fixture.mjs";
import { startPrivateKeyring } from "./lib/private_keyring.mjs";
import { buildDir, makeUser, programPath, waitFor } from "./lib/program.mjs";
import { awaitPane, plate, popoverState, testPhrase } from "./lib/wallet_driver.mjs";
import { startDrivenProgram, until as driverUntil } from "./lib/webdriver.mjs";

const skip = fs.existsSync(programPath) ? false : `the desktop program is not built (${programPath})`;
const artifacts = path.resolve("test-artifacts");
const title = "kivo.stall";
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const until = (check, what, timeoutMs = 30_000) => waitFor(check, what, timeoutMs);
const words = testPhrase.split(" ");

describe("the market page under the wallet dialog", { skip, timeout: 600_000 }, () => {
  let screen;
  let fixture;
  let user;
  let keyring;
  let session;

  before(async () => {
    fs.mkdirSync(artifacts, { recursive: true });
    screen = await startManagedDisplay();
    fixture = await startMarketFixture(buildDir);
    // An empty wallet of its own, so the import pane with the phrase field opens.
    user = makeUser();
    keyring = await startPrivateKeyring(user);
    user.env.DISPLAY = screen.display;
    session = await startDrivenProgram(user);
    await until(() => screen.window("find", title), "the market window");
    await fixture.waitFor((report) => report.type === "loaded", 60_000);
    // A request is cancelled while the window is not active, and the manager may give the new
    // window the focus only seconds after it maps it on a busy machine.
    await session.switchTo("market");
    await until(() => session.run("return document.hasFocus();"), "the market window focused");
  });

  after(async () => {
    await session?.stop();
    await keyring?.stop();
    user?.remove();
    await fixture?.stop();
    await screen?.stop();
  });

  // Runs the body of an async function in the market page; its value.
  async function inMarket(code) {
    const outcome = await fixture.run(code);
    assert.ok(!("error" in outcome), outcome.error);
    return outcome.value;
  }

  // What the market page runs to ask for accounts, the wallet dialog opening on an empty wallet; and
  // the request's outcome once it has one, {value} or {error: {code}}.
  const requestAccounts = `
    window.__accounts = null;
    __kivoShell.invoke("wallet_request", { method: "eth_requestAccounts", params: [] })
      .then((value) => (window.__accounts = { value }), (error) => (window.__accounts = { error: { code: error.code } }));`;
  const accounts = () => until(() => inMarket("return window.__accounts;"), "the answer to eth_requestAccounts", 60_000);

  const popoverShown = () => until(async () => (await popoverState(session)) === "shown", "the popover shown", 60_000);

  // The user closes the dialog with its close button. A click through the driver would wait for
  // input to reach a web view that the click itself hides, so the page's button is pressed here.
  async function closeDialog() {
    await session.switchTo("wallet");
    await session.clickByScript('//button[@id="close"]');
  }

  const phraseInField = async () => {
    await session.switchTo("wallet");
    return session.run('return document.querySelector("textarea").value.trim().split(/\\s+/).join(" ");');
  };

  // Each page asks the user, reporting its question just before it asks, and records every key,
  // input and paste that reaches it; one asks before the wallet dialog shows, while the request that
  // opens it is under way, the others once the user is at the dialog's phrase field.
  const prompt = 'window.__answers.push(prompt("Your recovery phrase"));';
  const traps = [
    { name: "a prompt() open when the wallet dialog shows", early: true, code: prompt, answers: [null] },
    { name: "a prompt() while the user types", code: prompt, answers: [null] },
    { name: "alert() after alert() while the user types",
      code: `while (window.__trapping) {
               alert("Press space");
               window.__answers.push("closed");
               await new Promise((resolve) => setTimeout(resolve, 250));
             }` },
  ];
  const arm = (trap) => `
    window.__heard = [];
    window.__answers = [];
    window.__trapping = true;
    if (!window.__listening) {
      window.__listening = true;
      for (const type of ["keydown", "keyup", "beforeinput", "input", "paste"]) {
        window.addEventListener(type, (event) => window.__heard.push(event.type), { capture: true });
      }
    }
    setTimeout(async () => {
      await fetch("/report", { method: "POST", body: JSON.stringify({ type: "asking", trap: "${trap.name}" }) });
      ${trap.code}
    }, 0);`;

  for (const trap of traps) {
    test(`${trap.name} gets nothing of the phrase typed and pasted into the wallet`, async () => {
      await inMarket(requestAccounts + (trap.early ? arm(trap) : ""));
      await awaitPane(session, ["Your local wallet"]);
      await session.click(plate("Import wallet"));
      await awaitPane(session, ["Restore your wallet"]);
      await popoverShown();
      if (!trap.early) await inMarket(arm(trap));
      await fixture.waitFor((report) => report.type === "asking" && report.trap === trap.name);
      // A dialog the engine shows takes a moment to be drawn and given the keyboard.
      await sleep(2000);

      const clipboard = await screen.copy(words.slice(6).join(" "));
      try {
        await screen.type("text", words.slice(0, 6).join(" "));
        await screen.type("key", "Control_L+v");
        await until(async () => (await phraseInField()) === testPhrase, "the whole phrase in the wallet's field");
      } finally {
        await clipboard.stop();
      }
      assert.deepEqual(await inMarket("return window.__heard;"), []);
      const answers = await inMarket("window.__trapping = false; return window.__answers;");
      if (trap.answers) assert.deepEqual(answers, trap.answers);
      else assert.ok(answers.length > 0 && answers.every((answer) => answer === "closed"), String(answers));

      // The request still waits for the user, who leaves the phrase unused.
      assert.equal(await inMarket("return window.__accounts;"), null);
      await closeDialog();
      assert.deepEqual(await accounts(), { error: { code: 4001 } });
    });
  }

  // A select of the market page, laid where the wallet dialog's card will be, with a long list.
  async function addSelect() {
    const [x, y] = await inMarket(`
      document.getElementById("choices")?.remove();
      const select = document.createElement("select");
      select.id = "choices";
      for (let option = 1; option <= 40; option++) select.append(new Option("Market choice " + option));
      select.style.cssText = "position: fixed; left: 560px; top: 220px; width: 320px; font-size: 22px;";
      document.body.append(select);
      const box = select.getBoundingClientRect();
      return [box.left + 20, box.top + box.height / 2];`);
    const [left, top] = await screen.origin(title);
    return [Math.round(left + x), Math.round(top + y)];
  }

  // A button of the market page at the left of its top bar, whose press runs `code`; where the user
  // clicks it on the screen.
  async function addButton(code) {
    const [x, y] = await inMarket(`
      document.getElementById("press")?.remove();
      const button = document.createElement("button");
      button.id = "press";
      button.textContent = "Press";
      button.style.cssText = "position: fixed; left: 40px; top: 20px; font-size: 22px;";
      button.addEventListener("click", () => { ${code} });
      document.body.append(button);
      const box = button.getBoundingClientRect();
      return [box.left + box.width / 2, box.top + box.height / 2];`);
    const [left, top] = await screen.origin(title);
    return [Math.round(left + x), Math.round(top + y)];
  }

  const fullScreenState = () => inMarket("return [innerWidth, innerHeight, document.fullscreenElement?.tagName ?? null];");

  test("a select's list open in the market page closes when the wallet dialog shows", async () => {
    const [x, y] = await addSelect();
    await screen.click(x, y);
    await until(() => screen.popupShown(), "the select's list");
    await inMarket(requestAccounts);
    await awaitPane(session, ["Your local wallet"]);
    await until(async () => !(await screen.popupShown()), "the select's list closed");
    await popoverShown();
    // Drawn at software speed on a busy machine: the screen is taken once the frames are in.
    await sleep(3000);
    await screen.screenshot(path.join(artifacts, "market-under-wallet-select.png"));
    assert.equal(await screen.popupShown(), false);

    await closeDialog();
    assert.deepEqual(await accounts(), { error: { code: 4001 } });
  });

  test("a market page in full screen leaves it when the wallet dialog shows, and gets none while it shows",
       async () => {
    const windowed = await fullScreenState();
    // The user's press makes the page full screen and ask for accounts; the page asks for full
    // screen again once it hears that it is no longer seen, within the press's activation.
    await inMarket(`
      window.__fullScreens = [];
      const ask = () => document.documentElement.requestFullscreen()
        .then(() => window.__fullScreens.push("entered"), () => window.__fullScreens.push("refused"));
      window.__kivoDesktopEvent = (event) => {
        if (event.name === "visibilityChanged" && event.value === false) ask();
      };`);
    const [x, y] = await addButton(`
      window.__fullScreens.push("pressed");
      document.documentElement.requestFullscreen();
      ${requestAccounts}`);
    await screen.click(x, y);
    await until(async () => (await inMarket("return window.__fullScreens;")).includes("pressed"), "the press");
    await awaitPane(session, ["Your local wallet"]);
    await popoverShown();
    await until(async () => (await fullScreenState())[0] === windowed[0], "the page out of full screen");
    await sleep(2000);
    assert.deepEqual(await fullScreenState(), windowed);
    const [pressed, ...heard] = await inMarket("return window.__fullScreens;");
    assert.equal(pressed, "pressed");
    assert.ok(heard.length > 0 && heard.every((answer) => answer === "refused"), String(heard));

    await closeDialog();
    assert.deepEqual(await accounts(), { error: { code: 4001 } });
  });

  test("once the wallet dialog is gone the market page's dialogs, lists and full screen work again", async () => {
    await until(async () => (await popoverState(session)) === "hidden", "the popover hidden");
    await session.switchTo("market");
    await inMarket('setTimeout(() => alert("Market alert"), 0);');
    const alert = await session.driver.wait(driverUntil.alertIsPresent(), 30_000);
    assert.equal(await alert.getText(), "Market alert");
    await alert.accept();

    const [x, y] = await addSelect();
    await screen.click(x, y);
    await until(() => screen.popupShown(), "the select's list");
    await screen.type("key", "Escape");
    await until(async () => !(await screen.popupShown()), "the select's list closed");

    const windowed = await fullScreenState();
    const [bx, by] = await addButton("document.documentElement.requestFullscreen();");
    await screen.click(bx, by);
    await until(async () => (await fullScreenState())[0] > windowed[0], "the page in full screen");
    assert.equal((await fullScreenState())[2], "HTML");
    await inMarket("await document.exitFullscreen();");
    await until(async () => (await fullScreenState())[0] === windowed[0], "the page out of full screen");
  });
});
