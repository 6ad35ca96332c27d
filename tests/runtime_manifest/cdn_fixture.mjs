// The content-delivery host of the test profile (HTTPS on 127.0.0.11:443, the build folder's
// fixture certificate), serving the runtime manifest as the test tells it:
//   node cdn_fixture.mjs <build folder>
// Prints "listening" once it listens. Each line on standard input is a JSON command, answered with
// one JSON line: {"serve": {...}} sets the answer of the manifest path (status, body, headers,
// declaredLength, pieces, delayMs), {"requests": true} gives the number of requests of each path.
// It ends when its standard input closes, so it never outlives the test that started it.
import fs from "node:fs";
import https from "node:https";
import path from "node:path";
import readline from "node:readline";

const host = "127.0.0.11";
const manifestPath = "/quessel/market/runtime-manifest/v1.json";
const keys = path.join(process.argv[2], "test-keys");

let answer = { status: 404, body: "" };
const requests = {};

function send(res, { status, body = "", headers = {}, declaredLength, pieces = 1, delayMs = 0 }) {
  const bytes = Buffer.from(body, "utf8");
  const head = { ...headers };
  // No declared length: node sends the body with chunked transfer coding.
  if (declaredLength !== null)
    head["content-length"] = declaredLength ?? bytes.length;
  setTimeout(() => {
    res.writeHead(status, head);
    const size = Math.ceil(bytes.length / pieces) || 1;
    for (let at = 0; at < bytes.length; at += size) res.write(bytes.subarray(at, at + size));
    res.end();
  }, delayMs);
}

const server = https.createServer(
  { key: fs.readFileSync(path.join(keys, "tls.key")), cert: fs.readFileSync(path.join(keys, "tls.crt")) },
  (req, res) => {
    const { pathname } = new URL(req.url, `https://${host}`);
    requests[pathname] = (requests[pathname] ?? 0) + 1;
    if (pathname === manifestPath) send(res, answer);
    else send(res, { status: 404, body: "not here" });
  },
);

// Other test runs on this machine may hold the address for a while: wait for our turn.
function listen(deadline) {
  server.once("error", (error) => {
    if (error.code !== "EADDRINUSE" || Date.now() > deadline) throw error;
    setTimeout(() => listen(deadline), 200);
  });
  server.listen(443, host, () => process.stdout.write("listening\n"));
}
listen(Date.now() + 120_000);

const lines = readline.createInterface({ input: process.stdin });
lines.on("line", (line) => {
  const command = JSON.parse(line);
  if (command.serve) {
    answer = command.serve;
    process.stdout.write("{}\n");
  } else if (command.requests) {
    process.stdout.write(`${JSON.stringify(requests)}\n`);
  }
});
lines.on("close", () => process.exit(0));
