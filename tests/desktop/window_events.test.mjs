// The market window's events in the real program, on a display of its own with openbox managing
// it: resizing moves the market page and the wallet popover; minimizing the window or focusing
// another one cancels the pending wallet request and the market page hears that it is no longer
// seen; closing the window ends the program with code 0, after which the next start opens a window.
// The wallet page is the program's own: the market page opens its wallet dialog, a request that
// waits for the user until something cancels it.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startMarketServer } from "../fixtures/market/server.mjs";
import { startManagedDisplay } from "./lib/managed_display.mjs";
import { buildDir, fixtureTls, makeUser, startProgram, waitFor } from "./lib/program.mjs";
import { ask, popoverState } from "./lib/wallet_driver.mjs";
import { startDrivenProgram } from "./lib/webdriver.mjs";

const artifacts = path.resolve("test-artifacts");
const focusTool = path.join(buildDir, "tests/desktop/kivo_x_focus");
const title = "kivo.stall";
const cancelled = { code: 4001, message: "Wallet request cancelled." };
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const until = (check, what, timeoutMs = 20_000) => waitFor(check, what, timeoutMs);

let screen;
let market;

before(async () => {
  fs.mkdirSync(artifacts, { recursive: true });
  screen = await startManagedDisplay();
  market = await startMarketServer({ tls: fixtureTls });
});

after(async () => {
  await market?.close();
  await screen?.stop();
});

describe("the market window under a window manager", () => {
  let user;
  let session;

  // Runs a script in one of the program's web views.
  const inView = async (label, script, ...args) => {
    await session.switchTo(label);
    return session.run(script, ...args);
  };
  const visibilityHeard = () => inView("market", "return window.heard.slice();");

  // The wallet dialog, opened by the market page: its request waits for the user. Answers the
  // waiter of the request's outcome once the popover shows the dialog.
  async function openWalletDialog() {
    const outcome = await ask(session, "kivo_openWallet", "kivoNative.openWallet()");
    await popoverPainted();
    await session.find('//button[@id="close"]');
    return outcome;
  }

  // The user closes the dialog with its close button. A click through the driver would wait for
  // input to reach a web view that the click itself hides, so the page's button is pressed here.
  async function closeWalletDialog(outcome) {
    await inView("wallet", 'document.getElementById("close").click();');
    assert.deepEqual(await outcome(), { error: cancelled });
  }

  // The popover is on the screen (it has the focus) and its page has drawn two frames since.
  const popoverPainted = async () => {
    await until(async () => (await popoverState(session)) === "shown", "the popover shown");
    await inView("wallet",
                 "return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
  };

  const viewSize = (label) => inView(label, "return [innerWidth, innerHeight];");

  before(async () => {
    user = makeUser();
    user.env.DISPLAY = screen.display;
    session = await startDrivenProgram(user);
    await until(() => screen.window("find", title), "the market window");
    await session.switchTo("market");
    await until(() => session.run("return document.readyState === 'complete' && !!window.kivoNative;"),
                "the market page's bridge");
    await session.run(`
      window.heard = [];
      kivoNative.provider.on("visibilityChanged", (value) => window.heard.push(value));`);
    // A request is cancelled while the window is not active, and the manager may give the new
    // window the focus only seconds after it maps it on a busy machine.
    await until(() => session.run("return document.hasFocus();"), "the market window focused");
    // The first forwarded request creates the popover, whose wallet page answers it.
    const first = await ask(session, "eth_accounts");
    const answer = await first();
    assert.ok(Array.isArray(answer.value), JSON.stringify(answer));
  });

  after(async () => {
    await session?.stop();
    user?.remove();
  });

  test("resizing moves the market page and the wallet popover, shown or hidden", async () => {
    assert.deepEqual(await viewSize("market"), [1440, 900]);
    let outcome = await openWalletDialog();
    assert.deepEqual(await viewSize("wallet"), [1440, 900]);
    await until(async () => (await visibilityHeard()).at(-1) === false, "visibility under the popover");
    await screen.screenshot(path.join(artifacts, "window-before-resize.png"));

    assert.ok(await screen.window("resize", title, "1000", "700"));
    await until(async () => (await viewSize("market"))[0] === 1000, "the market page at 1000 px");
    assert.deepEqual(await viewSize("market"), [1000, 700]);
    await until(async () => (await viewSize("wallet"))[0] === 1000, "the popover at 1000 px");
    assert.deepEqual(await viewSize("wallet"), [1000, 700]);
    await popoverPainted();
    await screen.screenshot(path.join(artifacts, "window-after-resize.png"));
    await closeWalletDialog(outcome);

    // Hidden, the popover is still placed over the whole client area.
    await until(async () => (await visibilityHeard()).at(-1) === true, "the market seen again");
    assert.ok(await screen.window("resize", title, "1200", "800"));
    await until(async () => (await viewSize("market"))[0] === 1200, "the market page at 1200 px");
    outcome = await openWalletDialog();
    await until(async () => (await viewSize("wallet"))[0] === 1200, "the popover at 1200 px");
    assert.deepEqual(await viewSize("wallet"), [1200, 800]);
    await closeWalletDialog(outcome);
    await until(async () => (await visibilityHeard()).at(-1) === true, "the market seen again");
  });

  test("the pointer and the keys reach the shown popover, and pass the hidden one by for the market page",
       async () => {
    // The pointer and key events a page has received since the last call.
    const listen = (label) => inView(label, `
      window.__input = [];
      for (const type of ["pointerdown", "keydown"]) {
        window.addEventListener(type, (event) => window.__input.push(event.type), { capture: true });
      }`);
    const received = (label) => inView(label, "return window.__input.splice(0);");
    await listen("wallet");
    await listen("market");
    // A point of the client area beside the dialog's card, on the popover's backdrop when shown.
    const [x, y] = await inView("market", "return [window.screenX + 40, window.screenY + innerHeight - 40];");

    const outcome = await openWalletDialog();
    await screen.click(x, y);
    // A click on the backdrop closes the dialog.
    assert.deepEqual(await outcome(), { error: cancelled });
    assert.deepEqual(await received("wallet"), ["pointerdown"]);
    assert.deepEqual(await received("market"), []);
    await until(async () => (await popoverState(session)) === "hidden", "the popover hidden");

    // The engine queues a view's pointer events apart from its keys, and holds a press until the
    // page has taken the motion before it, so keys typed at once may overtake the click: the
    // keys go once the click has arrived.
    await screen.click(x, y);
    await until(async () => (await inView("market", "return window.__input.length;")) === 1,
                "the market page's click");
    for (let press = 0; press < 8; press++) await screen.type("key", "Tab");
    await screen.type("key", "a");
    await until(async () => (await inView("market", "return window.__input.length;")) === 10,
                "the market page's click and keys");
    assert.deepEqual(await received("market"), ["pointerdown", ...Array(9).fill("keydown")]);
    assert.deepEqual(await received("wallet"), []);
    assert.equal(await popoverState(session), "hidden");
  });

  test("minimizing cancels the waiting request and the market page hears it is not seen", async () => {
    const outcome = await openWalletDialog();
    const heardBefore = (await visibilityHeard()).length;
    assert.ok(await screen.window("minimize", title));
    assert.deepEqual(await outcome(), { error: cancelled });
    await until(async () => (await visibilityHeard()).length > heardBefore, "a visibility event");
    assert.ok((await visibilityHeard()).slice(heardBefore).every((value) => value === false));
    assert.equal(await inView("market", "return kivoNative.visible;"), false);

    // Restored, the market is seen again: the wallet page closed its dialog on the cancel.
    assert.ok(await screen.window("activate", title));
    await until(async () => (await visibilityHeard()).at(-1) === true, "the market seen again");
    assert.equal(await inView("market", "return kivoNative.visible;"), true);
  });

  test("focusing another window cancels the waiting request and the market page hears it", async () => {
    const outcome = await openWalletDialog();
    const heardBefore = (await visibilityHeard()).length;
    const thief = spawn(focusTool, ["steal"], { env: user.env, stdio: ["ignore", "pipe", "ignore"] });
    try {
      await new Promise((resolve) => thief.stdout.once("data", resolve));
      assert.deepEqual(await outcome(), { error: cancelled });
      await until(async () => (await visibilityHeard()).length > heardBefore, "a visibility event");
      assert.equal((await visibilityHeard()).at(-1), false);
    } finally {
      thief.kill("SIGKILL");
    }
    assert.ok(await screen.window("activate", title));
    await until(async () => (await visibilityHeard()).at(-1) === true, "the market seen again");
  });
});

describe("closing the market window", () => {
  test("ends the program with code 0, and the next start opens a window", async () => {
    const user = makeUser();
    user.env.DISPLAY = screen.display;
    const programs = [];
    try {
      // The window of the program the session drove is gone first.
      await until(async () => !(await screen.window("find", title)), "no window left");
      for (const start of ["first", "second"]) {
        const program = startProgram(user);
        programs.push(program);
        await until(() => screen.window("find", title), `the ${start} start's window`, 60_000);
        // A start that handed over to a running instance would have ended by now.
        await sleep(1000);
        assert.equal(program.child.exitCode, null, `the ${start} start runs`);
        await until(() => screen.window("close", title), `a close of the ${start} start's window`);
        const ended = await Promise.race([program.exited, sleep(30_000).then(() => "running")]);
        assert.deepEqual(ended, { code: 0, signal: null }, program.stderr());
        assert.equal(await screen.window("find", title), false);
      }
    } finally {
      for (const program of programs) await program.stop();
      user.remove();
    }
  });
});
