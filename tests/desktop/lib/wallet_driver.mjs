// What desktop tests do with the wallet of a program driven by WebDriver (startDrivenProgram in
// webdriver.mjs): ask the market page's provider, act on the popover's buttons and read the
// secret the program keeps in the session's keyring.
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { identifier } from "./program.mjs";
import { until } from "./webdriver.mjs";

// The standard test phrase and its first account, funded on the local test chain.
export const testPhrase = "test test test test test test test test test test test junk";
export const testAddress = "0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266";

// A button of the popover's current pane, by its label.
export const plate = (label) => `//main[@id="content"]//button[normalize-space(.)="${label}"]`;

// Presses a popover button that hides the popover, such as "Reject". A WebDriver click waits for
// the web view to draw its next frame, which a view hidden by that very click may never do, so the
// button is found by WebDriver and pressed by the page.
export async function pressClosing(session, xpath) {
  await session.clickByScript(xpath);
}

// Starts a provider request in the market page; the returned function waits for its outcome there,
// {value} or {error: {code, message}}. `call` is the page's own expression when it is not a plain
// request without parameters.
export async function ask(session, method, call = `kivoNative.provider.request({ method: "${method}" })`,
                          timeoutMs = 60_000) {
  await session.switchTo("market");
  const slot = await session.run(`
    window.__asked = (window.__asked ?? 0) + 1;
    const slot = "asked" + window.__asked;
    ${call}.then((value) => (window[slot] = { value }),
                 (error) => (window[slot] = { error: { code: error.code, message: error.message } }));
    return slot;`);
  return async () => {
    await session.switchTo("market");
    return session.driver.wait(() => session.run(`return window["${slot}"] ?? false;`), timeoutMs);
  };
}

// The title of the popover's current pane; the caller has switched to the wallet web view.
// "shown" while the popover is on the screen, else "hidden". A shown popover has the keyboard
// focus; a hidden one lies in the window under the market page, where its page goes on drawing
// (so its document stays visible) but it can take no focus. Switches to the wallet web view.
export async function popoverState(session) {
  await session.switchTo("wallet");
  return session.run('return document.hasFocus() ? "shown" : "hidden";');
}

export const paneTitle = (session) => session.run('return document.getElementById("title").textContent;');

// The title of the review the popover's pane shows (a pane with an "Approve" button), or null; the
// caller has switched to the wallet web view.
export const reviewTitle = (session) => session.run(`
    const approve = [...document.querySelectorAll("#content button")]
        .some((button) => button.textContent.trim() === "Approve");
    return approve ? document.getElementById("title").textContent : null;`);

// The title of the review the popover shows, or null; null too while the program has not made the
// wallet web view yet. Switches to that web view.
export async function reviewShown(session) {
  try {
    await session.switchTo("wallet", 0);
  } catch {
    return null;
  }
  return reviewTitle(session);
}

// Waits until the popover shows a review (the one with this title, when given), approves it and
// waits until its pane has gone; answers the title approved.
export async function approveReview(session, title, timeoutMs = 60_000) {
  const shown = await session.driver.wait(async () => {
    const now = await reviewShown(session);
    return now !== null && (title === undefined || now === title) ? now : false;
  }, timeoutMs, `the popover did not show the review ${title ?? ""}`);
  const button = await session.find(plate("Approve"));
  await button.click();
  await session.driver.wait(until.stalenessOf(button), timeoutMs, `the review ${shown} stayed open`);
  return shown;
}

// Imports the test phrase through the popover's dialog, which an eth_requestAccounts of the
// market page has opened on an empty wallet; answers the request's outcome.
export async function importTestPhrase(session) {
  const accounts = await ask(session, "eth_requestAccounts");
  await session.switchTo("wallet");
  await session.click(plate("Import wallet"));
  await session.type("//textarea", testPhrase);
  await session.click(plate("Import wallet"));
  return accounts();
}

// The secret the program stored in the keyring, as {kind, value}.
export function storedSecret() {
  const text = execFileSync("secret-tool",
                            ["lookup", "service", identifier, "username", "kivostall.wallet.v1"],
                            { encoding: "utf8" });
  return JSON.parse(text);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function isRunning(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === "EPERM";
  }
}

// Every program of a session keeps its wallet in the session's one keyring, and desktop test files
// run side by side: a test that needs the wallet's stored state (an empty wallet to create or
// import into, a secret it stored) holds it for its whole run. Waits for the holder before, then
// empties the wallet; release() empties it again and lets the next test in. A holder whose process
// has ended (a test that crashed) is passed over. Take it before any fixture address, so a test
// never waits for it while holding one.
export async function holdWalletStorage({ timeoutMs = 900_000 } = {}) {
  const lock = path.join(process.env.XDG_RUNTIME_DIR ?? os.tmpdir(), "kivo-wallet-storage.lock");
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      fs.writeFileSync(lock, String(process.pid), { flag: "wx" });
      break;
    } catch (error) {
      if (error.code !== "EEXIST") throw error;
      const holder = Number(fs.readFileSync(lock, "utf8"));
      if (holder && !isRunning(holder)) fs.rmSync(lock, { force: true });
      else if (Date.now() > deadline) throw new Error(`the wallet's storage stayed held by process ${holder}`);
      else await sleep(250);
    }
  }
  // secret-tool ends with status 1, saying nothing, when there was nothing to remove.
  const empty = () => {
    const outcome = spawnSync("secret-tool", ["clear", "service", identifier], { encoding: "utf8" });
    if (outcome.status !== 0 && (outcome.status !== 1 || outcome.stderr))
      throw new Error(`the wallet's storage could not be emptied: ${outcome.stderr}`);
  };
  empty();
  return {
    release() {
      empty();
      fs.rmSync(lock, { force: true });
    },
  };
}

// What the display shows, the market window with the popover over it, as a PNG. Waits first, so
// the popover's frame has reached the screen (software rendering on a busy machine takes seconds).
export async function captureScreen(file, { waitMs = 5000, size = "1440x900" } = {}) {
  await new Promise((resolve) => setTimeout(resolve, waitMs));
  execFileSync("import", ["-window", "root", "-crop", `${size}+0+0`, file]);
}

// Waits until the popover's pane carries one of these titles and answers it.
export async function awaitPane(session, titles, timeoutMs = 60_000) {
  await session.switchTo("wallet");
  return session.driver.wait(async () => {
    const title = await paneTitle(session);
    return titles.includes(title) && title;
  }, timeoutMs, `the popover did not show ${titles.join(" or ")}`);
}

// The review dialog the popover shows once its title is `title` and the popover is on screen (the
// page renders the review before the popover is shown): its note, its rows as [label, value] pairs
// and its detail text (null without one).
export async function readReview(session, title, timeoutMs = 60_000) {
  await awaitPane(session, [title], timeoutMs);
  await session.find(plate("Approve"), timeoutMs);
  await session.driver.wait(async () => (await popoverState(session)) === "shown", timeoutMs,
                            "the popover was not shown");
  return session.run(`
    const content = document.getElementById("content");
    return {
      note: content.querySelector(".hud-wallet-note").textContent,
      rows: [...content.querySelectorAll(".hud-wallet-field")].map((field) => [
        field.querySelector(".hud-wallet-label").textContent,
        field.querySelector(".hud-wallet-value").textContent,
      ]),
      detail: content.querySelector(".hud-wallet-detail")?.textContent ?? null,
    };`);
}
