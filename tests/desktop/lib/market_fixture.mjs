// A stand-in for the market site on the test profile's market host (HTTPS on 127.0.0.10:443, the
// build folder's fixture certificate). Every market page loads a small driver that reports to the
// fixture and runs the code a test hands it, so a test can act inside the real program's page and
// read the outcome.
import fs from "node:fs";
import https from "node:https";
import path from "node:path";

import { listenWhenFree } from "../../fixtures/listen.mjs";

export const marketHost = "127.0.0.10";
export const marketOrigin = `https://${marketHost}`;

const driverScript = `
(() => {
  const post = (route, body) => fetch(route, { method: "POST", body: JSON.stringify(body) });
  const settle = async (code) => {
    try {
      return { value: await new Function("return (async () => {" + code + "})();")() };
    } catch (error) {
      return { error: typeof error === "string" ? error : String(error && error.message || error) };
    }
  };
  // The engine aborts every fetch of the page when a top-level navigation starts, also one that is
  // then refused, so an aborted poll is simply made again.
  const poll = async () => {
    for (;;) {
      let command;
      try {
        const response = await fetch("/command", { cache: "no-store" });
        if (response.status !== 200) continue;
        command = await response.json();
      } catch {
        await new Promise((resolve) => setTimeout(resolve, 100));
        continue;
      }
      const outcome = await settle(command.code);
      for (;;) {
        try {
          await post("/result", { id: command.id, ...outcome });
          break;
        } catch {
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
      }
    }
  };
  window.addEventListener("load", () => {
    post("/report", { type: "loaded", href: location.href, shell: typeof window.__kivoShell,
                      at: performance.now() });
    poll();
  });
  window.addEventListener("focus", () => post("/report", { type: "focus" }));
  window.addEventListener("blur", () => post("/report", { type: "blur" }));
})();
`;

const marketPage = `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>kivo.stall market fixture</title>
<script src="/driver.js"></script>
<style>
  body { margin: 0; font: 20px sans-serif; background: #1d1b22; color: #f2f0ee; }
  main { padding: 40px; } a { color: #ffb86b; display: block; margin: 12px 0; }
</style></head>
<body><main>
  <h1>Market fixture</h1>
  <a id="elsewhere" href="https://127.0.0.15/elsewhere?from=market">another site</a>
  <a id="plain-http" href="http://127.0.0.15/plain">plain http</a>
  <a id="refused-path" href="/market/">a market path the allow-list refuses</a>
  <a id="with-user" href="https://user@127.0.0.15/with-user">a link with a user name</a>
  <a id="new-window" target="_blank" href="https://127.0.0.15/new-window">a link with a target</a>
</main></body></html>`;

// `routes`, when given, answers the requests it knows (it returns true) before the fixture's own.
export async function startMarketFixture(buildDir, { routes } = {}) {
  const keys = path.join(buildDir, "test-keys");
  const reports = [];
  const waiters = [];
  const commands = [];
  const pollers = [];
  const results = new Map();
  let nextCommand = 1;
  const requests = [];

  const notify = () => {
    for (const waiter of [...waiters]) {
      const found = reports.find(waiter.predicate);
      if (found) {
        waiters.splice(waiters.indexOf(waiter), 1);
        clearTimeout(waiter.timer);
        waiter.resolve(found);
      }
    }
  };
  const hand = () => {
    while (commands.length && pollers.length) {
      const response = pollers.shift();
      response.writeHead(200, { "content-type": "application/json", "cache-control": "no-store" });
      response.end(JSON.stringify(commands.shift()));
    }
  };
  const readBody = (request) =>
    new Promise((resolve) => {
      let text = "";
      request.on("data", (chunk) => (text += chunk));
      request.on("end", () => resolve(text ? JSON.parse(text) : null));
    });

  const server = https.createServer(
    { key: fs.readFileSync(path.join(keys, "tls.key")), cert: fs.readFileSync(path.join(keys, "tls.crt")) },
    async (request, response) => {
      const url = new URL(request.url, marketOrigin);
      requests.push(url.pathname);
      if (routes?.(request, response, url)) {
        // answered by the test's own route
      } else if (request.method === "GET" && url.pathname === "/driver.js") {
        response.writeHead(200, { "content-type": "text/javascript" });
        response.end(driverScript);
      } else if (request.method === "GET" && url.pathname === "/command") {
        pollers.push(response);
        request.on("close", () => pollers.includes(response) && pollers.splice(pollers.indexOf(response), 1));
        hand();
      } else if (request.method === "POST" && url.pathname === "/report") {
        reports.push(await readBody(request));
        response.writeHead(204).end();
        notify();
      } else if (request.method === "POST" && url.pathname === "/result") {
        const result = await readBody(request);
        results.get(result.id)?.(result);
        results.delete(result.id);
        response.writeHead(204).end();
      } else if (request.method === "GET" && /^\/(market|kivostall2)/.test(url.pathname)) {
        response.writeHead(200, { "content-type": "text/html; charset=utf-8" });
        response.end(marketPage);
      } else {
        response.writeHead(404).end();
      }
    },
  );
  await listenWhenFree(server, { host: marketHost, deadline: Date.now() + 600_000 });

  return {
    reports,
    requests,
    // The first report the predicate accepts, now or when it comes.
    waitFor(predicate, timeoutMs = 30_000) {
      const found = reports.find(predicate);
      if (found) return Promise.resolve(found);
      return new Promise((resolve, reject) => {
        const waiter = { predicate, resolve };
        waiter.timer = setTimeout(() => {
          waiters.splice(waiters.indexOf(waiter), 1);
          reject(new Error("no such report from the market page"));
        }, timeoutMs);
        waiters.push(waiter);
      });
    },
    // Runs the body of an async function in the market page: its value, or the refusal it threw.
    run(code, timeoutMs = 30_000) {
      const id = nextCommand++;
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`the page did not run: ${code}`)), timeoutMs);
        results.set(id, ({ id: _, ...outcome }) => {
          clearTimeout(timer);
          resolve(outcome);
        });
        commands.push({ id, code });
        hand();
      });
    },
    async stop() {
      for (const response of pollers.splice(0)) response.destroy();
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
