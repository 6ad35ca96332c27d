// The forwarded eth_blockNumber round trip in the real program: the market page's
// kivoNative.provider request through the bridge, the broker, the wallet page and the local
// chain's HTTPS front to anvil, against the same page fetching the same endpoint itself. The two
// are interleaved in one run (alternating which goes first), so the machine's noise falls on both.
//   KIVO_BUILD=build/dev scripts/lib/with-session node bench/wallet/forwarded_read_bench.mjs [rounds]
// Prints the median and p99 of each in milliseconds and the ratio of the medians.
import https from "node:https";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { startChain, rpcUrl } from "../../tests/fixtures/chain/chain.mjs";
import { buildDir, makeUser, startProgram } from "../../tests/desktop/lib/program.mjs";

const rounds = Number(process.argv[2] ?? 300);
const warmup = 20;
const marketHost = "127.0.0.10";

const pageScript = `
  const body = JSON.stringify({ jsonrpc: "2.0", id: 1, method: "eth_blockNumber", params: [] });
  const direct = async () => {
    const answer = await (await fetch(${JSON.stringify(rpcUrl)}, {
      method: "POST", headers: { "content-type": "application/json" }, body,
    })).json();
    return answer.result;
  };
  const forwarded = () => window.kivoNative.provider.request({ method: "eth_blockNumber", params: [] });
  const timed = async (call) => {
    const started = performance.now();
    const value = await call();
    return { ms: performance.now() - started, value };
  };
  async function run() {
    const samples = { forwarded: [], direct: [] };
    let values = new Set();
    try {
      for (let i = 0; i < ${warmup + rounds}; i += 1) {
        const order = i % 2 === 0 ? ["forwarded", "direct"] : ["direct", "forwarded"];
        for (const name of order) {
          const { ms, value } = await timed(name === "forwarded" ? forwarded : direct);
          values.add(value);
          if (i >= ${warmup}) samples[name].push(ms);
        }
      }
      await fetch("/report", { method: "POST", body: JSON.stringify({ samples, values: [...values] }) });
    } catch (error) {
      await fetch("/report", { method: "POST", body: JSON.stringify({ error: String(error?.message ?? error) }) });
    }
  }
  window.addEventListener("load", run, { once: true });
`;
const page = `<!doctype html><html><head><meta charset="utf-8">
<meta name="kivo-product" content="market2"><meta name="kivo-native-policy" content="2">
<title>forwarded read bench</title><script src="/bench.js"></script></head><body></body></html>`;

function startBenchMarket() {
  const keys = join(buildDir, "test-keys");
  let deliver;
  const report = new Promise((resolve) => (deliver = resolve));
  const server = https.createServer(
    { cert: readFileSync(join(keys, "tls.crt")), key: readFileSync(join(keys, "tls.key")) },
    (request, response) => {
      const { pathname } = new URL(request.url, `https://${marketHost}`);
      if (request.method === "POST" && pathname === "/report") {
        let text = "";
        request.on("data", (chunk) => (text += chunk));
        request.on("end", () => {
          response.writeHead(204).end();
          deliver(JSON.parse(text));
        });
      } else if (pathname === "/bench.js") {
        response.writeHead(200, { "content-type": "text/javascript" }).end(pageScript);
      } else if (pathname.startsWith("/market")) {
        response.writeHead(200, { "content-type": "text/html; charset=utf-8" }).end(page);
      } else {
        response.writeHead(404).end();
      }
    },
  );
  return new Promise((resolve, reject) => {
    // Another run may hold the market host's one port for a while.
    const deadline = Date.now() + 600_000;
    server.on("error", (error) => {
      if (error.code === "EADDRINUSE" && Date.now() < deadline) setTimeout(() => server.listen(443, marketHost), 250);
      else reject(error);
    });
    server.once("listening", () =>
      resolve({ report, close: () => (server.closeAllConnections(), new Promise((done) => server.close(done))) }));
    server.listen(443, marketHost);
  });
}

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
function summary(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  return { median: quantile(sorted, 0.5), p99: quantile(sorted, 0.99) };
}

const chain = await startChain({ buildDir });
const market = await startBenchMarket();
const user = makeUser();
const program = startProgram(user);
try {
  const outcome = await Promise.race([
    market.report,
    new Promise((_, reject) => setTimeout(() => reject(new Error("no report within 10 minutes")), 600_000)),
  ]);
  if (outcome.error) throw new Error(`the market page failed: ${outcome.error}`);
  const forwarded = summary(outcome.samples.forwarded);
  const direct = summary(outcome.samples.direct);
  const fmt = (value) => value.toFixed(2);
  console.log(`forwarded eth_blockNumber, ${rounds} rounds interleaved (answers: ${outcome.values.join(", ")})`);
  console.log(`  through the program: median ${fmt(forwarded.median)} ms, p99 ${fmt(forwarded.p99)} ms`);
  console.log(`  page fetching itself: median ${fmt(direct.median)} ms, p99 ${fmt(direct.p99)} ms`);
  console.log(`  ratio of medians: ${(forwarded.median / direct.median).toFixed(2)} (goal: at most 1.3)`);
} catch (error) {
  console.error(`${error.message}\n${program.stderr()}`);
  process.exitCode = 1;
} finally {
  await program.stop();
  await market.close();
  await chain.stop();
  user.remove();
}
