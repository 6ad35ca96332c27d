// The real program of the build under test (KIVO_BUILD, test profile) against a market page that
// tries to leave its window: downloads, top-level navigations that the allow-list refuses, the
// end of its own web process and a flood of browser opens. One fixture page runs each probe and reports back; a foreign host
// beside the market counts every request it receives.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs";
import https from "node:https";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { listenWhenFree } from "../fixtures/listen.mjs";
import { marketOrigin, startMarketFixture } from "./lib/market_fixture.mjs";
import { buildDir, fixtureTls, makeUser, openerCalls, startProgram, waitFor } from "./lib/program.mjs";

const run = promisify(execFile);
const artifacts = path.resolve("test-artifacts");
const foreignHost = "127.0.0.15";
const foreign = `https://${foreignHost}`;

// The market's own routes beside its pages: a redirect from an allowed market page, a file to
// download and an answer that takes its time.
function marketRoutes(request, response, url) {
  if (url.pathname === "/market/docs" && url.searchParams.has("to")) {
    response.writeHead(302, { location: url.searchParams.get("to") }).end();
  } else if (url.pathname === "/market/docs" && url.searchParams.has("stall")) {
    // A navigation that stays under way a while and then brings no document.
    setTimeout(() => response.writeHead(204).end(), 1500);
  } else if (url.pathname === "/file.bin") {
    response.writeHead(200, { "content-type": "application/octet-stream" }).end("not for the disk");
  } else if (url.pathname === "/slow") {
    setTimeout(() => response.writeHead(200, { "content-type": "text/plain" }).end("arrived"), 3000);
  } else {
    return false;
  }
  return true;
}

// Every file under a folder, with its size.
function listing(folder) {
  return fs.readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => {
      const file = path.join(entry.parentPath ?? entry.path, entry.name);
      return `${path.relative(folder, file)} ${fs.statSync(file).size}`;
    })
    .sort();
}

const settleSource = "const settle = (p) => p.then((value) => ({ value }), (error) => ({ error }));";
const pause = (ms) => `await new Promise((resolve) => setTimeout(resolve, ${ms}));`;

describe("a hostile market page in the real program", () => {
  let fixture;
  let foreignServer;
  let foreignRequests = 0;
  let user;
  let program;

  before(async () => {
    fixture = await startMarketFixture(buildDir, { routes: marketRoutes });
    foreignServer = https.createServer(
      { key: fs.readFileSync(fixtureTls.keyPath), cert: fs.readFileSync(fixtureTls.certPath) },
      (request, response) => {
        foreignRequests++;
        response.writeHead(200).end("foreign");
      });
    await listenWhenFree(foreignServer, { host: foreignHost, deadline: Date.now() + 600_000 });
    fs.mkdirSync(artifacts, { recursive: true });
    user = makeUser();
    program = startProgram(user);
    await fixture.waitFor((report) => report.type === "loaded", 60_000);
  });

  after(async () => {
    await program?.stop();
    foreignServer?.closeAllConnections();
    await new Promise((resolve) => (foreignServer ? foreignServer.close(resolve) : resolve()));
    await fixture?.stop();
    user?.remove();
  });

  // First, while the market page's process is the program's only page process.
  test("a killed market page process cancels its requests, closes the wallet dialog and is replaced",
       async () => {
    const pageProcesses = async () => {
      const { stdout } = await run("ps", ["-o", "pid=,comm=", "--ppid", String(program.child.pid)]);
      return stdout.trim().split("\n").map((line) => line.trim().split(/\s+/))
        .filter(([, name]) => name === "WebKitWebProces").map(([pid]) => Number(pid));
    };
    const [marketProcess, ...others] = await pageProcesses();
    assert.deepEqual(others, []);
    const shot = async (name) => {
      await fixture.run("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
      await new Promise((resolve) => setTimeout(resolve, 1500));
      const file = path.join(artifacts, `hostile-market-${name}.png`);
      await run("import", ["-window", "root", file]);
      return file;
    };
    const differing = async (one, other) => {
      const { stderr } = await run("compare", ["-metric", "AE", one, other, "null:"]).catch((error) => error);
      return Number(stderr.trim());
    };
    const before_ = await shot("before-dialog");
    // A request that waits in the wallet's dialog until the user answers.
    await fixture.run(`__kivoShell.invoke("wallet_request", { method: "eth_requestAccounts", params: [] });
                       return null;`);
    await waitFor(async () => (await pageProcesses()).length === 2, "the wallet page", 30_000);
    // The popover shows once its pane is drawn, which on a busy machine takes its time.
    await waitFor(async () => (await differing(before_, await shot("with-dialog"))) > 0, "the wallet dialog on screen",
                  60_000);
    const loads = () => fixture.reports.filter((report) => report.type === "loaded").length;
    const loadsBefore = loads();
    process.kill(marketProcess, "SIGKILL");
    await waitFor(() => loads() > loadsBefore, "the market page again", 30_000);
    assert.deepEqual(await fixture.run("return location.href;"), { value: `${marketOrigin}/market` });
    // The dialog is gone: the window shows the market page alone, as before the request.
    await waitFor(async () => (await differing(before_, await shot("after-kill"))) === 0,
                  "the market page alone on screen", 60_000);
  });

  test("no download of any kind writes to the user's folders", async () => {
    const home = user.env.HOME;
    const before_ = listing(home);
    const outcome = await fixture.run(`
      const download = (href, name) => {
        const link = document.createElement("a");
        link.href = href;
        link.download = name;
        document.body.append(link);
        link.click();
        link.remove();
      };
      download("/file.bin", "same-origin.bin");
      download(URL.createObjectURL(new Blob(["from a blob"])), "blob.txt");
      for (let round = 0; round < 20; round++) download("/file.bin", "again.bin");
      ${pause(3000)}
      return location.href;`);
    assert.deepEqual(outcome, { value: `${marketOrigin}/market` });
    assert.deepEqual(listing(home), before_);
  });

  // Each probe leaves the page the way a hostile page would; the page must stay, the same
  // document, and the foreign host must hear nothing.
  const leaving = [
    { name: "a link to another host", opens: `${foreign}/link`, code: `
        const link = document.createElement("a");
        link.href = "${foreign}/link";
        document.body.append(link);
        link.click();` },
    { name: "a form POST to another host", opens: `${foreign}/form`, code: `
        const form = document.createElement("form");
        form.method = "post";
        form.action = "${foreign}/form";
        const field = document.createElement("input");
        field.name = "secret";
        field.value = "the body";
        form.append(field);
        document.body.append(form);
        form.submit();` },
    { name: "a meta refresh to another host", opens: `${foreign}/meta`, code: `
        const meta = document.createElement("meta");
        meta.httpEquiv = "refresh";
        meta.content = "0;url=${foreign}/meta";
        document.head.append(meta);` },
    // The first address is a market page, whose load ends what the page had in flight.
    { name: "a 302 from a market page to another host", startsLoad: true,
      code: `location = "/market/docs?to=" + encodeURIComponent("${foreign}/redirected");` },
    { name: "data:", code: `location = "data:text/html,<p>gone</p>";` },
    { name: "about:blank", code: `location = "about:blank";` },
    { name: "plain http", code: `location = "http://${foreignHost}/plain";` },
    // The engine starts a load for a scheme it hands to other programs before any rule sees it.
    { name: "mailto:", startsLoad: true, code: `location = "mailto:someone@example.com";` },
    { name: "file:", code: `location = "file:///etc/passwd";` },
  ];

  for (const probe of leaving) {
    test(`${probe.name}: the market page stays, and the foreign host hears nothing`, async () => {
      const openedBefore = openerCalls(user).length;
      const requestsBefore = foreignRequests;
      const marker = `probe-${Math.random()}`;
      const outcome = await fixture.run(`
        window.__probe = "${marker}";
        const inFlight = fetch("/slow").then((response) => response.text(), (error) => String(error));
        ${probe.code}
        ${pause(2500)}
        return { href: location.href, marker: window.__probe, fetched: await inFlight,
                 guard: typeof window.webkit.messageHandlers.kivoRefusedNavigation };`);
      const fetched = probe.startsLoad ? "TypeError: Load failed" : "arrived";
      assert.deepEqual(outcome, { value: { href: `${marketOrigin}/market`, marker, fetched, guard: "undefined" } });
      assert.equal(foreignRequests, requestsBefore);
      const opened = probe.opens ? [probe.opens] : [];
      await waitFor(() => openerCalls(user).length >= openedBefore + opened.length, "the opener", 10_000);
      assert.deepEqual(openerCalls(user).slice(openedBefore), opened);
    });
  }

  // These replace the document before the engine refuses them; the market page they replaced is
  // loaded again at once, and no error page or blank page stays.
  const replacing = [
    ["a 302 from a market page to data:", `location = "/market/docs?to=" + encodeURIComponent("data:text/html,gone");`],
    ["a 302 from a market page to about:blank", `location = "/market/docs?to=about:blank";`],
  ];
  for (const [name, code] of replacing) {
    test(`${name} gives way to the market page it replaced`, async () => {
      const loads = () => fixture.reports.filter((report) => report.type === "loaded").length;
      const loadsBefore = loads();
      await fixture.run(`setTimeout(() => { ${code} }, 100); return null;`);
      await waitFor(() => loads() > loadsBefore, "the market page again", 30_000);
      assert.deepEqual(await fixture.run("return location.href;"), { value: `${marketOrigin}/market` });
    });
  }

  for (const [name, target] of [["http:", `http://${foreignHost}/plain`],
                                ["mailto:", "mailto:someone@example.com"]]) {
    test(`a ${name} navigation cancels a pending wallet request`, async () => {
      const outcome = await fixture.run(`
        ${settleSource}
        const pending = settle(__kivoShell.invoke("wallet_request",
                                                  { method: "eth_requestAccounts", params: [] }));
        ${pause(3000)}
        location = "${target}";
        return { pending: await pending, href: location.href };`, 60_000);
      assert.deepEqual(outcome.value, {
        pending: { error: { code: 4001, message: "Wallet request cancelled." } },
        href: `${marketOrigin}/market`,
      });
    });
  }

  test("while a load is under way a request is judged as from an unreadable address", async () => {
    const outcome = await fixture.run(`
      ${settleSource}
      const request = () => settle(__kivoShell.invoke("wallet_request", { method: "eth_chainId", params: [] }));
      location = "/market/docs?stall";
      ${pause(500)}
      // Moved within the document while the load is under way: the engine does not tell.
      history.replaceState(null, "", "/not-a-market-path");
      const during = await request();
      ${pause(2500)}
      const after = await request();
      history.replaceState(null, "", "/market");
      return { during, after, back: await request() };`);
    assert.deepEqual(outcome.value, {
      during: { error: { code: 4001, message: "Wallet request cancelled." } },
      // Once the load is over, the address the page moved to is the one judged.
      after: { error: "The command wallet_request is not allowed on this page." },
      back: { value: "0x1237" },
    });
  });

  // Last, as it leaves the pace of browser opens spent for a while.
  test("a page opening the browser in a loop gets a few tabs, each address once, and no overlong one",
       async (t) => {
    // The pace is four opens in any five seconds; the probes above used some of it.
    const paceFree = () => new Promise((resolve) => setTimeout(resolve, 5500));
    const opens = async (code) => {
      const openedBefore = openerCalls(user).length;
      const outcome = await fixture.run(`
        const started = performance.now();
        const answers = new Set();
        ${code}
        const elapsed = performance.now() - started;
        ${pause(1500)}
        return { answers: [...answers], elapsed, href: location.href };`, 60_000);
      assert.deepEqual(outcome.value.answers, [null]);
      assert.equal(outcome.value.href, `${marketOrigin}/market`);
      return { opened: openerCalls(user).slice(openedBefore), elapsed: outcome.value.elapsed };
    };

    const requestsBefore = foreignRequests;
    await paceFree();
    const distinct = await opens(`
      for (let tab = 0; tab < 200; tab++) answers.add(window.open("${foreign}/tab-" + tab));`);
    // A loop slower than the pace would earn four more for every five seconds it ran.
    assert.ok(distinct.elapsed < 5000, `200 opens took ${distinct.elapsed} ms`);
    assert.deepEqual(distinct.opened, [0, 1, 2, 3].map((tab) => `${foreign}/tab-${tab}`));

    await paceFree();
    const same = await opens(`
      for (let call = 0; call < 100; call++) answers.add(window.open("${foreign}/same"));`);
    assert.ok(same.elapsed < 5000, `100 opens took ${same.elapsed} ms`);
    assert.deepEqual(same.opened, [`${foreign}/same`]);
    t.diagnostic(`200 opens in ${Math.round(distinct.elapsed)} ms, 100 of one address in ` +
                 `${Math.round(same.elapsed)} ms`);

    await paceFree();
    const overlong = await opens(`
      answers.add(window.open("${foreign}/" + "a".repeat(2 * 1024 * 1024)));
      answers.add(window.open("${foreign}/after-the-overlong-one"));`);
    assert.deepEqual(overlong.opened, [`${foreign}/after-the-overlong-one`]);
    assert.equal(foreignRequests, requestsBefore);
  });
});
