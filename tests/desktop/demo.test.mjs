// The demo as a user runs it: `scripts/run --demo` builds the demo build and starts the whole system
// on loopback in a private session with an Xvfb display of its own, here with its WebDriver option
// so that the test acts in the program's web views as the user would. A fresh account connects and
// is funded by the market's faucet, signs a message and typed data, sends ether, buys and opens a
// pack without a dialog, sees its profile sheet complete, and takes the update the banner offers;
// the restarted version goes on in the demo. Screenshots land in test-artifacts/demo-desktop/ for a
// person to look at.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { formatEther, verifyMessage } from "viem";
import { generatePrivateKey, privateKeyToAddress } from "viem/accounts";

import { processesWhoseProgram, waitFor } from "./lib/program.mjs";
import { approveReview, ask, plate, popoverState, pressClosing } from "./lib/wallet_driver.mjs";
import { attachDrivenProgram, freeLoopbackPort } from "./lib/webdriver.mjs";

const repo = fileURLToPath(new URL("../..", import.meta.url));
const demoBuild = path.join(repo, "build/demo");
const demoProgram = path.join(demoBuild, "src/main/kivostall-desktop");
const artifacts = path.join(repo, "test-artifacts/demo-desktop");
const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// The first run builds the demo build; a loaded machine with two cores takes its time (within the
// 20 minutes scripts/lib/run-test-file gives a file).
const startTimeoutMs = 900_000;
const until = (check, what, timeoutMs = 60_000) => waitFor(check, what, timeoutMs);

describe("the demo", { timeout: startTimeoutMs + 900_000 }, () => {
  let demo;
  let output = "";
  let display;
  let session;
  const privateKey = generatePrivateKey();
  const address = privateKeyToAddress(privateKey);

  const screenshot = async (name) => {
    // Software rendering on a busy machine reaches the screen late.
    await sleep(3000);
    await run("import", ["-display", display, "-window", "root", path.join(artifacts, `${name}.png`)]);
  };
  const inView = async (label, script) => {
    await session.switchTo(label);
    return session.run(script);
  };
  const requestStatus = () => inView("market", 'return document.getElementById("request-status").textContent;');
  // Presses one of the index page's request buttons and waits for the outcome it shows.
  async function press(label, review) {
    await session.switchTo("market");
    await session.run('document.getElementById("request-status").textContent = "";');
    await session.click(`//button[normalize-space(.)="${label}"]`);
    if (review) await approveReview(session, review);
    return until(async () => {
      const status = await requestStatus();
      return status && status !== "Waiting for the wallet…" && status;
    }, `the outcome of "${label}"`, 120_000);
  }
  const providerCall = (method, params) =>
    inView("market", `return kivoNative.provider.request(${JSON.stringify({ method, params })});`);

  before(async () => {
    fs.mkdirSync(artifacts, { recursive: true });
    const port = await freeLoopbackPort();
    // As a user without a display starts it: a session of its own, on this machine's loopback (the
    // network namespace of the test, if it has one, so the test reaches the driver).
    const env = { ...process.env, KIVO_IN_SESSION: "" };
    for (const name of ["DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"]) delete env[name];
    demo = spawn(path.join(repo, "scripts/run"), ["--demo", "--webdriver", String(port)],
                 { cwd: repo, env, detached: true, stdio: ["ignore", "pipe", "pipe"] });
    demo.stdout.on("data", (chunk) => (output += chunk));
    demo.stderr.on("data", (chunk) => (output += chunk));
    await until(() => demo.exitCode !== null || /WebKitWebDriver listens on/.test(output),
                "the demo's WebDriver", startTimeoutMs);
    assert.equal(demo.exitCode, null, output);
    display = /the private Xvfb display (:\d+)/.exec(output)?.[1];
    assert.ok(display, output);
    session = await attachDrivenProgram(port, { binary: demoProgram });
    await session.switchTo("market");
    await until(() => session.run("return typeof window.kivoNative === 'object';"), "the market page's bridge");
  });

  after(async () => {
    await session?.stop();
    if (demo?.exitCode === null) {
      // Ctrl-C in the demo's terminal.
      process.kill(-demo.pid, "SIGINT");
      await Promise.race([new Promise((resolve) => demo.once("exit", resolve)), sleep(60_000)]);
      if (demo.exitCode === null && demo.signalCode === null) process.kill(-demo.pid, "SIGKILL");
    }
  });

  test("says which display its window is on and how to take a screenshot of it", () => {
    assert.match(output, /The demo window opens on the private Xvfb display :\d+; to see it:\n {2}import -display :\d+ -window root demo\.png\n/);
    assert.doesNotMatch(output, /Demo market on https:/);
  });

  test("a new account connects, and the faucet funds it on the demo chain", async () => {
    await session.switchTo("market");
    await session.click('//button[normalize-space(.)="Connect wallet"]');
    await session.switchTo("wallet");
    await session.click(plate("Import wallet"));
    await session.type("//textarea", privateKey);
    await session.click(plate("Import wallet"));
    await until(async () => (await requestStatus()) === `Connected ${address}`, "the connected account");
    await screenshot("connected");

    assert.match(await press("Get 10 test ETH"), new RegExp(`^10 test ETH sent to ${address} in 0x[0-9a-f]{64}$`));
    assert.equal(BigInt(await providerCall("eth_getBalance", [address, "latest"])), 10n ** 19n);
  });

  test("signs a message and typed data after their reviews, and sends ether", async () => {
    const signed = await press("Sign a message", "SIGN MESSAGE");
    const signature = /^Signed: (0x[0-9a-f]{130})$/.exec(signed)?.[1];
    assert.ok(signature, signed);
    const message = `Sign in to the kivo.stall demo market\nAccount: ${address}`;
    assert.ok(await verifyMessage({ address, message, signature }));

    assert.match(await press("Sign typed data", "SIGN REQUEST"), /^Signed listing: 0x[0-9a-f]{130}$/);

    const sent = await press("Send 0.01 ETH", "CONFIRM TRANSACTION");
    const hash = /^Sent 0\.01 ETH in (0x[0-9a-f]{64})$/.exec(sent)?.[1];
    assert.ok(hash, sent);
    const receipt = await until(() => providerCall("eth_getTransactionReceipt", [hash]), "the transfer's receipt");
    assert.equal(receipt.status, "0x1");
  });

  test("buys and opens a pack through the trade guard without the popover showing", async () => {
    await session.switchTo("market");
    await session.followLink('//a[normalize-space(.)="A pack"]',
                             "return document.readyState === 'complete' && Array.isArray(window.packOutcomes);",
                             "the pack page");
    for (const [label, action] of [["Buy pack", "buy"], ["Open pack", "open"]]) {
      await session.switchTo("market");
      await session.click(`//button[normalize-space(.)="${label}"]`);
      const seen = new Set();
      const outcome = await until(async () => {
        seen.add(await popoverState(session));
        return (await inView("market", "return window.packOutcomes.slice();")).find((entry) => entry.action === action);
      }, `the outcome of "${label}"`, 120_000);
      assert.match(outcome.hash ?? JSON.stringify(outcome), /^0x[0-9a-f]{64}$/, label);
      assert.deepEqual([...seen], ["hidden"], label);
      const receipt = await until(() => providerCall("eth_getTransactionReceipt", [outcome.hash]), `the receipt of ${label}`);
      assert.equal(receipt.status, "0x1", label);
    }
    await screenshot("pack-bought-and-opened");
  });

  test("the profile sheet shows the balance, the demo profile's name and picture, and no notice", async () => {
    const opened = await ask(session, "kivo_openWallet", "kivoNative.openWallet()");
    const sheet = () => inView("wallet", `
      const text = (selector) => [...document.querySelectorAll(selector)].map((node) => node.textContent);
      const picture = document.querySelector(".hud-me-face img");
      const notice = document.querySelector(".hud-me-error");
      return {
        busy: document.querySelector(".hud-me")?.getAttribute("aria-busy") ?? null,
        hero: text(".hud-me-hero > div:first-child > *"),
        who: text(".hud-me-who > div:first-child > *"),
        pictureWidth: picture?.naturalWidth ?? 0,
        notice: notice && !notice.hidden ? notice.textContent : null,
      };`);
    await until(async () => (await sheet()).busy === "false", "the sheet's data");
    await until(async () => (await sheet()).pictureWidth > 0, "the profile picture");
    const shown = await sheet();
    const balance = BigInt(await providerCall("eth_getBalance", [address, "latest"]));
    const ether = formatEther(balance).replace(/(\.\d{6})\d+$/, "$1");
    assert.equal(shown.hero[2], `${ether} ETH · $3,000 / ETH`);
    assert.equal(shown.who[0], "@pack_ripper");
    assert.equal(shown.notice, null);
    await screenshot("profile-sheet");
    await session.switchTo("wallet");
    await pressClosing(session, '//button[normalize-space(.)="CLOSE"]');
    await opened();
  });

  test('the banner offers the next version, and after "Update & restart" it runs on in the demo', async () => {
    const next = fs.readFileSync(path.join(demoBuild, "tests/desktop/next_version/version.txt"), "utf8").trim();
    // The program checks the feed 30 s after it starts.
    await session.switchTo("updater", 150_000);
    await until(async () => (await inView("updater", 'return document.getElementById("title").textContent;'))
                  === `kivo.stall ${next} is ready`, "the offer on the banner", 150_000);
    await screenshot("update-banner");

    await session.click('//button[@id="install"]');
    const restarted = (file) => file.startsWith("/tmp/kivo-session.") && file.endsWith(`/${next}/bin/kivostall-desktop`);
    await until(() => processesWhoseProgram(restarted).length > 0, "the new version's process", 300_000);
    await until(() => !session.isRunning(), "the updated program to end", 60_000);
    await sleep(10_000);
    assert.equal(demo.exitCode, null, output);
    assert.ok(processesWhoseProgram(restarted).length > 0, "the new version runs on");
    await screenshot("restarted");
  });
});
