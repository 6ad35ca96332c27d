// The real program of the build under test (KIVO_BUILD, test profile) against the market fixture:
// the window "market" on "/market", the navigation and new-window hooks with the opener, the
// shell's invoke bridge from the market page, the single-instance hand-over, and start-up time and
// memory against a bare WebKitGTK window.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { marketOrigin, startMarketFixture } from "./lib/market_fixture.mjs";
import { buildDir, makeUser, openerCalls, peakRssKb, startProgram, waitFor } from "./lib/program.mjs";

const run = promisify(execFile);
const artifacts = path.resolve("test-artifacts");
const focusTool = path.join(buildDir, "tests/desktop/kivo_x_focus");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const until = (check, what, timeoutMs = 20_000) => waitFor(check, what, timeoutMs);

async function focusedWindowName() {
  const { stdout } = await run(focusTool, ["name"]);
  return stdout.trim();
}

async function topLevelWindows() {
  const { stdout } = await run("xwininfo", ["-root", "-children"]);
  return stdout.split("\n").filter((line) => /^\s+0x[0-9a-f]+ "/.test(line));
}

describe("the market window of the real program", () => {
  let fixture;
  let user;
  let program;
  let page;

  before(async () => {
    fs.mkdirSync(artifacts, { recursive: true });
    fixture = await startMarketFixture(buildDir);
    user = makeUser();
    program = startProgram(user);
    page = await fixture.waitFor((report) => report.type === "loaded", 60_000);
  });

  after(async () => {
    await program?.stop();
    await fixture?.stop();
    user?.remove();
  });

  test('opens the window "market" on "/market" with the shell bridge in the page', async () => {
    assert.equal(page.href, `${marketOrigin}/market`);
    assert.equal(page.shell, "object");
    const windows = await topLevelWindows();
    assert.ok(windows.some((line) => line.includes('"kivo.stall"') && line.includes("1440x900")),
              windows.join("\n"));
    // Two animation frames: the page has been painted at least once.
    await fixture.run("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
    await sleep(1500);
    await run("import", ["-window", "root", path.join(artifacts, "market-window.png")]);
  });

  test("a link to another site is cancelled and goes to the opener", async () => {
    // One link at a time: a later navigation of the page replaces one still under way.
    const stayed = await fixture.run(`
      for (const id of ["elsewhere", "refused-path", "with-user"]) {
        document.getElementById(id).click();
        await new Promise((resolve) => setTimeout(resolve, 1000));
      }
      return location.href;`);
    assert.deepEqual(stayed, { value: `${marketOrigin}/market` });
    // The refused market path is an https URL as well; the one with a user name opens nowhere.
    await until(() => openerCalls(user).length >= 2, "the opener");
    assert.deepEqual(openerCalls(user), [
      "https://127.0.0.15/elsewhere?from=market",
      `${marketOrigin}/market/`,
    ]);
    // The refused navigations were judged before anything was asked of the market's server.
    assert.ok(!fixture.requests.includes("/market/"), fixture.requests.join(" "));
  });

  test("an http link is cancelled and opens nothing", async () => {
    const before_ = openerCalls(user).length;
    const stayed = await fixture.run(`
      document.getElementById("plain-http").click();
      await new Promise((resolve) => setTimeout(resolve, 1000));
      return location.href;`);
    assert.deepEqual(stayed, { value: `${marketOrigin}/market` });
    assert.equal(openerCalls(user).length, before_);
  });

  test("a new-window request opens no window; an https one goes to the opener", async () => {
    const windowsBefore = (await topLevelWindows()).length;
    const before_ = openerCalls(user).length;
    const opened = await fixture.run(`
      document.getElementById("new-window").click();
      const https = window.open("https://127.0.0.15/popup");
      const http = window.open("http://127.0.0.15/popup");
      await new Promise((resolve) => setTimeout(resolve, 1000));
      return [https, http, location.href];`);
    assert.deepEqual(opened, { value: [null, null, `${marketOrigin}/market`] });
    await until(() => openerCalls(user).length >= before_ + 2, "the opener");
    assert.deepEqual(openerCalls(user).slice(before_),
                     ["https://127.0.0.15/new-window", "https://127.0.0.15/popup"]);
    assert.equal((await topLevelWindows()).length, windowsBefore);
  });

  test("the shell refuses an ungranted command and a message without the run key", async () => {
    const refusals = await fixture.run(`
      const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error }));
      const handler = window.webkit.messageHandlers.kivoShell;
      return {
        ungranted: await settle(__kivoShell.invoke("wallet_ready", { channel: null })),
        unknown: await settle(__kivoShell.invoke("wallet_requesT", {})),
        keyless: await settle(handler.postMessage(
            JSON.stringify({ command: "wallet_request", args: {} }))),
      };`);
    assert.deepEqual(refusals.value, {
      ungranted: { error: "The command wallet_ready is not allowed on this page." },
      unknown: { error: "The command wallet_requesT is not allowed on this page." },
      keyless: {},
    });
  });

  test("desktop_metrics answers null 65 times, then refuses; /market/ is no metric source",
       async () => {
    const outcome = await fixture.run(`
      const sample = { kind: "ready", elapsed: 1, frames: 0, median: 0, p95: 0, bridge: false,
                       visible: true };
      const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error }));
      history.replaceState(null, "", "/market/");
      const wrongPlace = await settle(__kivoShell.invoke("desktop_metrics", { sample }));
      history.replaceState(null, "", "/market");
      const answers = [];
      for (let call = 0; call < 66; call++)
        answers.push(await settle(__kivoShell.invoke("desktop_metrics", { sample })));
      return { wrongPlace, answers };`);
    assert.deepEqual(outcome.value.wrongPlace, { error: "Invalid metric source" });
    const answers = outcome.value.answers;
    assert.deepEqual(answers.slice(0, 65), Array(65).fill({ value: null }));
    assert.deepEqual(answers[65], { error: "Invalid metric" });
  });

  test("a second start exits 0 and the first window is shown and focused", async () => {
    const thief = spawn(focusTool, ["steal"], { stdio: ["ignore", "pipe", "ignore"] });
    try {
      await new Promise((resolve) => thief.stdout.once("data", resolve));
      await until(async () => (await focusedWindowName()) === "focus-thief", "the focus thief");
      const second = startProgram(user, ["--second", "start"]);
      const outcome = await Promise.race([second.exited, sleep(30_000).then(() => "timeout")]);
      if (outcome === "timeout") await second.stop();
      assert.deepEqual(outcome, { code: 0, signal: null });
      await until(async () => (await focusedWindowName()) === "kivo.stall", "the market window");
      // The first instance goes on running its page.
      assert.deepEqual(await fixture.run("return location.pathname;"), { value: "/market" });
    } finally {
      thief.kill("SIGKILL");
    }
  });

  test("a forwarded request lays the wallet popover hidden over the market, and the wallet page answers it",
       async () => {
    const before = path.join(artifacts, "market-before-popover.png");
    const during = path.join(artifacts, "market-with-hidden-popover.png");
    // The window's client area alone: another test's window may still be leaving the screen.
    const { value: [x, y, width, height] } = await fixture.run("return [screenX, screenY, innerWidth, innerHeight];");
    const client = ["-window", "root", "-crop", `${width}x${height}+${x}+${y}`];
    await run("import", [...client, before]);
    const outcome = fixture.run(
        'return await __kivoShell.invoke("wallet_request", { method: "eth_accounts", params: [] });');
    // The wallet page answers without a dialog: no account, or the one another test of this
    // session left connected in the session's keyring.
    const answered = await outcome;
    assert.ok(Array.isArray(answered.value) && answered.value.length <= 1, JSON.stringify(answered));
    await run("import", [...client, during]);
    // The popover paints nothing over the market.
    const { stderr } = await run("compare", ["-metric", "AE", before, during, "null:"])
        .catch((error) => error);
    assert.equal(stderr.trim(), "0");
    // Answered natively, before the wallet page.
    assert.deepEqual(
        await fixture.run('return await __kivoShell.invoke("wallet_request", { method: "eth_chainId", params: [] });'),
        { value: "0x1237" });
  });

  test("frames of the market page load as they ask, open nothing and get no bridge", async () => {
    const openedBefore = openerCalls(user).length;
    const outcome = await fixture.run(`
      const messages = [];
      window.addEventListener("message", (event) => messages.push(event.data));
      const frame = (src) => new Promise((resolve) => {
        const element = document.createElement("iframe");
        const timer = setTimeout(() => resolve(element), 3000);
        element.onload = () => { clearTimeout(timer); resolve(element); };
        element.src = src;
        document.body.append(element);
      });
      const sameOrigin = await frame("/a-page-the-allow-list-refuses");
      const blank = await frame("about:blank");
      await frame("data:text/html,<script>parent.postMessage('data frame ran', '*')</script>");
      await frame("https://127.0.0.15/embed");
      await new Promise((resolve) => setTimeout(resolve, 1000));
      return {
        messages,
        href: location.href,
        sameOrigin: sameOrigin.contentWindow.location.pathname,
        bridge: [typeof sameOrigin.contentWindow.kivoNative, typeof blank.contentWindow.kivoNative,
                 typeof sameOrigin.contentWindow.__kivoShell, typeof blank.contentWindow.__kivoShell],
      };`);
    assert.deepEqual(outcome.value, {
      messages: ["data frame ran"],
      href: `${marketOrigin}/market`,
      sameOrigin: "/a-page-the-allow-list-refuses",
      bridge: ["undefined", "undefined", "undefined", "undefined"],
    });
    assert.ok(fixture.requests.includes("/a-page-the-allow-list-refuses"));
    assert.equal(openerCalls(user).length, openedBefore, openerCalls(user).join("\n"));
  });

  test("the shell reads page messages strictly: too deep or too large is refused, the key stays hidden",
       async () => {
    // The largest arguments a command can carry: a large personal_sign's parameters at their limit.
    const cap = 1_051_648 + '{"method":"personal_sign","params":}'.length;
    const outcome = await fixture.run(`
      const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error }));
      const nested = (depth) => JSON.parse("[".repeat(depth) + "]".repeat(depth));
      const sized = (bytes) => {
        const frame = JSON.stringify({ method: "eth_chainId", params: [""] }).length;
        return { method: "eth_chainId", params: ["a".repeat(bytes - frame)] };
      };
      const seen = [];
      Object.prototype.toJSON = function () {
        for (const value of Object.values(this)) if (typeof value === "string") seen.push(value);
        return this;
      };
      const hidden = await settle(__kivoShell.invoke("wallet_request", { method: "eth_chainId", params: [] }));
      delete Object.prototype.toJSON;
      return {
        deep5000: await settle(__kivoShell.invoke("wallet_request", { method: "eth_chainId", params: nested(5000) })),
        deep100000: await settle(__kivoShell.invoke("wallet_request", { method: "eth_chainId", params: nested(100000) })),
        atCap: await settle(__kivoShell.invoke("wallet_request", sized(${cap}))),
        overCap: await settle(__kivoShell.invoke("wallet_request", sized(${cap + 1}))),
        hidden,
        keyLike: seen.filter((text) => /^[0-9a-f]{64}$/.test(text)).length,
        after: await settle(__kivoShell.invoke("wallet_request", { method: "eth_chainId", params: [] })),
      };`, 120_000);
    const refusal = (reason) => ({ error: `Invalid argument \`method\` of command wallet_request: ${reason}` });
    assert.deepEqual(outcome.value.deep5000, refusal("the text is nested more than 512 levels deep"));
    // The engine may already refuse to write so deep a value; either way the page gets a refusal.
    assert.ok("error" in outcome.value.deep100000, JSON.stringify(outcome.value.deep100000));
    // Within the cap the command itself judges the size.
    assert.deepEqual(outcome.value.atCap, { error: { code: -32602, message: "Request too large." } });
    // Over it the shell reads nothing, and the command refuses the request as too large all the same.
    assert.deepEqual(outcome.value.overCap, { error: { code: -32602, message: "Request too large." } });
    assert.deepEqual(outcome.value.hidden, { value: "0x1237" });
    assert.equal(outcome.value.keyLike, 0);
    assert.deepEqual(outcome.value.after, { value: "0x1237" });
    assert.equal(program.child.exitCode, null, "the program is still running");
  });

  test("a 100 MB request is refused as too large at once, and the program's memory stays put",
       async (t) => {
    const idleKb = peakRssKb(program.child.pid);
    const outcome = await fixture.run(`
      const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error }));
      const huge = { method: "eth_chainId", params: ["a".repeat(100 * 1024 * 1024)] };
      const refused = settle(__kivoShell.invoke("wallet_request", huge));
      const chainId = await settle(__kivoShell.invoke("wallet_request", { method: "eth_chainId", params: [] }));
      return { refused: await refused, chainId };`, 120_000);
    assert.deepEqual(outcome.value, {
      refused: { error: { code: -32602, message: "Request too large." } },
      chainId: { value: "0x1237" },
    });
    const peakKb = peakRssKb(program.child.pid);
    t.diagnostic(`program peak memory ${peakKb} kB, ${idleKb} kB before the request`);
    assert.ok(peakKb < 2 * idleKb, `peak ${peakKb} kB against ${idleKb} kB idle`);
  });

  test("a killed wallet popover process is noticed: the page is loaded again and a later request is answered",
       async () => {
    const webProcesses = async () => {
      const { stdout } = await run("ps", ["-o", "pid=,etimes=,comm=", "--ppid", String(program.child.pid)]);
      return stdout.trim().split("\n").map((line) => line.trim().split(/\s+/))
        .filter(([, , name]) => name === "WebKitWebProces")
        .map(([pid, seconds]) => ({ pid: Number(pid), seconds: Number(seconds) }));
    };
    // The popover exists since the forwarded request above; its process is the youngest.
    const before = await webProcesses();
    assert.ok(before.length >= 2, JSON.stringify(before));
    const popover = before.reduce((young, next) => (next.seconds < young.seconds ? next : young));
    process.kill(popover.pid, "SIGKILL");
    const reloaded = await until(async () => {
      const now = await webProcesses();
      return now.find((entry) => !before.some((old) => old.pid === entry.pid));
    }, "a new web process for the wallet page");
    assert.ok(reloaded.pid !== popover.pid);
    // The reloaded wallet page registers anew and answers the later request.
    const later = await fixture.run(
        'return await __kivoShell.invoke("wallet_request", { method: "eth_accounts", params: [] });', 40_000);
    assert.ok(Array.isArray(later.value) && later.value.length <= 1, JSON.stringify(later));
    assert.deepEqual(
        await fixture.run('return await __kivoShell.invoke("wallet_request", { method: "eth_chainId", params: [] });'),
        { value: "0x1237" });
    assert.equal(program.child.exitCode, null, "the program is still running");
  });
});
