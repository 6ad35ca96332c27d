// A dialog window of the market page under a window manager, used with the real X pointer. While
// the market page's file chooser is open and active, the user is still with the program: the
// wallet serves the market page. Going from the chooser to another window is leaving the window,
// as it is without the chooser: the pending request is cancelled, the wallet refuses the market
// page and opens no dialog behind the chooser, and the market page is not told it is seen.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { startManagedDisplay } from "./lib/managed_display.mjs";
import { startMarketFixture } from "./lib/market_fixture.mjs";
import { buildDir, makeUser, programPath, startProgram, waitFor } from "./lib/program.mjs";

const run = promisify(execFile);
const skip = fs.existsSync(programPath) ? false : `the desktop program is not built (${programPath})`;
const artifacts = path.resolve("test-artifacts");
const focusTool = path.join(buildDir, "tests/desktop/kivo_x_focus");
const title = "kivo.stall";
const cancelled = { code: 4001, message: "Wallet request cancelled." };
const until = (check, what, timeoutMs = 30_000) => waitFor(check, what, timeoutMs);

describe("the market page's file chooser under a window manager", { skip, timeout: 600_000 }, () => {
  let screen;
  let fixture;
  let user;
  let program;
  let thief;

  const page = async (code) => {
    const outcome = await fixture.run(code, 60_000);
    if ("error" in outcome) throw new Error(`the market page failed: ${outcome.error}`);
    return outcome.value;
  };
  // The title of the window that has the keyboard, as the display sees it.
  const focusedWindow = async () => (await run(focusTool, ["name"], { env: user.env })).stdout.trim();
  const heard = () => page("return window.heard.slice();");

  // Starts a wallet request in the market page; the returned function waits for its outcome,
  // {value} or {error: {code, message}}.
  async function ask(method) {
    const slot = await page(`
      const slot = "asked" + (window.__asked = (window.__asked ?? 0) + 1);
      __kivoShell.invoke("wallet_request", { method: "${method}", params: [] }).then(
        (value) => (window[slot] = { value }),
        (error) => (window[slot] = { error: { code: error.code, message: error.message } }));
      return slot;`);
    return () => until(() => page(`return window["${slot}"] ?? null;`), `the answer to ${method}`, 60_000);
  }
  const answer = async (method) => (await ask(method))();

  // Another program takes the keyboard, as the user going to its window.
  async function goElsewhere() {
    thief = spawn(focusTool, ["steal"], { env: user.env, stdio: ["ignore", "pipe", "ignore"] });
    await new Promise((resolve) => thief.stdout.once("data", resolve));
    await until(async () => (await focusedWindow()) === "focus-thief", "the other window focused");
  }
  function comeBack() {
    thief?.kill("SIGKILL");
    thief = undefined;
  }

  before(async () => {
    fs.mkdirSync(artifacts, { recursive: true });
    screen = await startManagedDisplay();
    fixture = await startMarketFixture(buildDir);
    user = makeUser();
    user.env.DISPLAY = screen.display;
    program = startProgram(user);
    await fixture.waitFor((report) => report.type === "loaded", 60_000);
    await until(() => screen.window("find", title), "the market window");
    // The manager may give the new window the focus only seconds after it maps it.
    await until(async () => (await focusedWindow()) === title, "the market window focused");
    await page(`
      const input = document.createElement("input");
      input.type = "file";
      input.id = "file";
      input.style = "position: fixed; left: 40px; top: 300px; width: 400px; height: 80px;";
      document.body.append(input);
      window.heard = [];
      window.__kivoDesktopEvent = ({ name, value }) => name === "visibilityChanged" && window.heard.push(value);
      return null;`);
    // The first request creates the popover, whose wallet page answers it.
    assert.deepEqual(await answer("eth_accounts"), { value: [] });
  });

  after(async () => {
    comeBack();
    await program?.stop();
    await fixture?.stop();
    user?.remove();
    await screen?.stop();
  });

  // What the wallet answers the market page once the user has left the window.
  let refusedWithoutChooser;

  test("leaving the window without the chooser: the wallet refuses the market page", async () => {
    const heardBefore = (await heard()).length;
    await goElsewhere();
    try {
      await until(async () => (await heard()).length > heardBefore, "a visibility event");
      assert.deepEqual((await heard()).slice(heardBefore), [false]);
      refusedWithoutChooser = await answer("eth_accounts");
      assert.equal(refusedWithoutChooser.error?.code, 4001, JSON.stringify(refusedWithoutChooser));
    } finally {
      comeBack();
    }
    assert.ok(await screen.window("activate", title));
    await until(async () => (await focusedWindow()) === title, "the market window focused again");
    await until(async () => (await heard()).at(-1) === true, "the market seen again");
  });

  test("leaving the window from the chooser cancels the pending request and the wallet refuses as without it",
       async () => {
    const [left, top] = await screen.origin(title);
    const [x, y] = await page(`
      const box = document.getElementById("file").getBoundingClientRect();
      return [box.left + box.width / 2, box.top + box.height / 2];`);
    const heardBeforeChooser = (await heard()).length;
    await screen.click(Math.round(left + x), Math.round(top + y));
    await until(async () => ![title, "focus-thief", ""].includes(await focusedWindow()), "the file chooser focused");
    const chooser = await focusedWindow();

    // The user is with the chooser: the wallet serves the market page, which heard nothing of the
    // keyboard going to the chooser, and whose request waits in the wallet's dialog behind it.
    assert.deepEqual(await answer("eth_accounts"), { value: [] });
    assert.deepEqual((await heard()).slice(heardBeforeChooser), []);
    const heardBefore = (await heard()).length;
    const pending = await ask("eth_requestAccounts");
    await until(async () => (await heard()).slice(heardBefore).includes(false), "the wallet's dialog shown");
    await screen.screenshot(path.join(artifacts, "dialog-window-chooser-open.png"));

    const heardWhileWithChooser = (await heard()).length;
    await goElsewhere();
    try {
      assert.deepEqual(await pending(), { error: cancelled });
      assert.deepEqual(await answer("eth_accounts"), refusedWithoutChooser);
      // Refused at once: no dialog opens behind the chooser for a user who is elsewhere.
      assert.deepEqual(await answer("eth_requestAccounts"), refusedWithoutChooser);
      await screen.screenshot(path.join(artifacts, "dialog-window-chooser-left.png"));
      const heardElsewhere = (await heard()).slice(heardWhileWithChooser);
      assert.ok(heardElsewhere.length > 0 && heardElsewhere.every((value) => value === false),
                JSON.stringify(heardElsewhere));
    } finally {
      comeBack();
    }

    // Back in the chooser, the user closes it and is with the market window again.
    assert.ok(await screen.window("activate", chooser));
    await until(async () => (await focusedWindow()) === chooser, "the chooser focused again");
    await screen.type("key", "Escape");
    await until(async () => (await focusedWindow()) === title, "the market window focused again");
    assert.deepEqual(await answer("eth_accounts"), { value: [] });
  });
});
