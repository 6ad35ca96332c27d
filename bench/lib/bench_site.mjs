// The market site as the measurements see it: HTTPS on the test profile's market host with the
// build's fixture certificate, one market page that does what the current plan says and posts its
// figures back. The page is cross-origin isolated (COOP and COEP), so performance.now() has a fine
// resolution in WebKitGTK instead of whole milliseconds.
import { spawn } from "node:child_process";
import fs from "node:fs";
import https from "node:https";
import path from "node:path";
import { marketHost, marketOrigin } from "../../tests/desktop/lib/market_fixture.mjs";
import { listenWhenFree } from "../../tests/fixtures/listen.mjs";

export { marketHost };

const page = `<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta name="kivo-product" content="market2"><meta name="kivo-native-policy" content="2">
<title>kivo.stall bench</title><script src="/bench.js"></script></head>
<body><h1>bench</h1></body></html>`;

// Runs the plan the site hands out: "load" only reports the finished load; "round-trip" makes
// sequential calls through the program's provider or the bare program's message handler;
// "forwarded-read" alternates eth_blockNumber through the provider (and so the wallet page) with
// the same call fetched from the chain's endpoint by this page, swapping which goes first;
// "after-large" times one eth_chainId sent right after a very large request.
const script = `
(() => {
  const report = (body) => fetch("/report", { method: "POST", body: JSON.stringify(body) });
  const ask = {
    provider: () => window.kivoNative.provider.request({ method: "eth_chainId" }),
    bare: () => window.webkit.messageHandlers.bench.postMessage({ method: "eth_chainId" }),
  };
  const bridgeReady = () => window.kivoNative ? Promise.resolve()
      : new Promise((resolve) => window.addEventListener("kivo-native-ready", resolve, { once: true }));
  const timed = async (call) => {
    const started = performance.now();
    const answer = await call();
    return { micros: (performance.now() - started) * 1000, answer };
  };
  async function roundTrips({ via, warmUp, calls }) {
    if (via === "provider") await bridgeReady();
    for (let i = 0; i < warmUp; i++) await ask[via]();
    const micros = new Array(calls);
    for (let i = 0; i < calls; i++) {
      const { micros: taken, answer } = await timed(ask[via]);
      micros[i] = taken;
      if (answer !== "0x1237") throw new Error("unexpected answer " + JSON.stringify(answer));
    }
    return micros;
  }
  async function forwardedReads({ rpcUrl, warmUp, calls }) {
    await bridgeReady();
    const body = JSON.stringify({ jsonrpc: "2.0", id: 1, method: "eth_blockNumber", params: [] });
    const reads = {
      forwarded: () => window.kivoNative.provider.request({ method: "eth_blockNumber", params: [] }),
      direct: async () => (await (await fetch(rpcUrl, {
        method: "POST", headers: { "content-type": "application/json" }, body,
      })).json()).result,
    };
    const micros = { forwarded: [], direct: [] };
    for (let i = 0; i < warmUp + calls; i++) {
      for (const name of i % 2 === 0 ? ["forwarded", "direct"] : ["direct", "forwarded"]) {
        const { micros: taken, answer } = await timed(reads[name]);
        if (!/^0x[0-9a-f]+$/.test(answer)) throw new Error(name + " answered " + JSON.stringify(answer));
        if (i >= warmUp) micros[name].push(taken);
      }
    }
    return micros;
  }
  // One eth_chainId sent right after a request of \`bytes\` bytes of parameters: how long the
  // large message holds up the next answer.
  async function afterLarge({ via, bytes }) {
    if (via === "provider") await bridgeReady();
    const large = { method: "eth_chainId", params: ["a".repeat(bytes)] };
    const sent = via === "provider" ? window.kivoNative.provider.request(large)
                                    : window.webkit.messageHandlers.bench.postMessage(large);
    sent.catch(() => {});
    const { micros, answer } = await timed(ask[via]);
    if (answer !== "0x1237") throw new Error("unexpected answer " + JSON.stringify(answer));
    return [micros];
  }
  const plans = { "round-trip": roundTrips, "forwarded-read": forwardedReads, "after-large": afterLarge };
  window.addEventListener("load", async () => {
    report({ type: "loaded", isolated: window.crossOriginIsolated });
    const plan = await (await fetch("/plan", { cache: "no-store" })).json();
    if (!plans[plan.kind]) return;
    try {
      report({ type: plan.kind, micros: await plans[plan.kind](plan) });
    } catch (error) {
      report({ type: plan.kind, error: String(error && error.message || error) });
    }
  });
})();`;

export async function startBenchSite(buildDir) {
  const keys = path.join(buildDir, "test-keys");
  let plan = { kind: "load" };
  const waiters = [];
  const timers = new Set();
  const isolation = {
    "cross-origin-opener-policy": "same-origin",
    "cross-origin-embedder-policy": "require-corp",
    "cache-control": "no-store",
  };
  const server = https.createServer(
    { key: fs.readFileSync(path.join(keys, "tls.key")), cert: fs.readFileSync(path.join(keys, "tls.crt")) },
    (request, response) => {
      const url = new URL(request.url, marketOrigin);
      if (request.method === "POST" && url.pathname === "/report") {
        let text = "";
        request.on("data", (chunk) => (text += chunk));
        request.on("end", () => {
          response.writeHead(204).end();
          const body = JSON.parse(text);
          for (const waiter of waiters.splice(0)) waiter(body);
        });
      } else if (url.pathname === "/plan") {
        response.writeHead(200, { "content-type": "application/json", ...isolation }).end(JSON.stringify(plan));
      } else if (url.pathname === "/bench.js") {
        response.writeHead(200, { "content-type": "text/javascript", ...isolation }).end(script);
      } else if (url.pathname === "/market") {
        response.writeHead(200, { "content-type": "text/html; charset=utf-8", ...isolation }).end(page);
      } else {
        response.writeHead(404).end();
      }
    },
  );
  await listenWhenFree(server, { host: marketHost, deadline: Date.now() + 600_000 });
  return {
    url: `${marketOrigin}/market`,
    setPlan(next) {
      plan = next;
    },
    // The next report of the given type. A wait still open when the site stops never settles, and
    // its timer no longer keeps the process alive.
    next(type, timeoutMs = 180_000) {
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          timers.delete(timer);
          reject(new Error(`no "${type}" report from the bench page`));
        }, timeoutMs);
        timers.add(timer);
        const waiter = (body) => {
          if (body.type !== type) return waiters.push(waiter);
          clearTimeout(timer);
          timers.delete(timer);
          resolve(body);
        };
        waiters.push(waiter);
      });
    },
    async stop() {
      for (const timer of timers) clearTimeout(timer);
      timers.clear();
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

// One of bench/'s bare comparison programs on the bench site's market page, as the given user.
export function startBareProgram(buildDir, site, name, user) {
  return spawn(path.join(buildDir, "bench", name), [site.url, path.join(buildDir, "test-keys/tls.crt"), marketHost],
               { env: user.env, stdio: "ignore" });
}

// Ends a started program: SIGTERM, and SIGKILL if it is still there 5 s later.
export function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  const exited = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
  return exited.finally(() => clearTimeout(timer));
}
