// What the demo tells its user (scripts/lib/run-demo in a private session, as scripts/run --demo
// starts it, here with the build under test): where its hosts and WebKitWebDriver listen and how
// to reach them, the closing words that fit a run with and without a window, a driver that cannot
// listen as a failure, and the demo market's pack page with its way back to the index. The session
// shares this test's network, so the test reaches what the demo prints.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import https from "node:https";
import net from "node:net";
import path from "node:path";
import { afterEach, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { fixtureTls, isRunning, processesWhoseProgram, programPath, waitFor } from "../desktop/lib/program.mjs";
import { freeLoopbackPort } from "../desktop/lib/webdriver.mjs";

const repo = fileURLToPath(new URL("../..", import.meta.url));
const ownNetwork = process.env.KIVO_IN_NETNS === "1";
// Starting the chain and every host takes a while on a loaded machine.
const startLimitMs = 180_000;
const each = { timeout: startLimitMs + 120_000 };
// A limit that keeps nothing waiting once the test is done.
const later = (ms, value) => new Promise((resolve) => setTimeout(resolve, ms, value).unref());
const literally = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

const demos = [];

// The demo in a session of its own, without a display, as a user starts it; `env` adds to the
// environment.
function startDemo(args, extraEnv = {}) {
  const env = { ...process.env, KIVO_IN_SESSION: "", ...extraEnv };
  for (const name of ["DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "NODE_TEST_CONTEXT"]) delete env[name];
  const child = spawn(path.join(repo, "scripts/lib/with-session"),
                      [path.join(repo, "scripts/lib/run-demo"), ...args, programPath],
                      { cwd: repo, env, detached: true, stdio: ["ignore", "pipe", "pipe"] });
  const demo = { child, stdout: "", stderr: "" };
  child.stdout.on("data", (chunk) => (demo.stdout += chunk));
  child.stderr.on("data", (chunk) => (demo.stderr += chunk));
  demo.exited = new Promise((resolve) => child.once("exit", (code) => resolve(code)));
  demo.running = () => child.exitCode === null && child.signalCode === null;
  demos.push(demo);
  return demo;
}

// Ctrl-C in the demo's terminal ends it.
async function interrupt(demo) {
  if (!demo.running()) return;
  process.kill(-demo.child.pid, "SIGINT");
  const outcome = await Promise.race([demo.exited, later(60_000, "still running")]);
  assert.notEqual(outcome, "still running", demo.stdout + demo.stderr);
}

function untilSaid(demo, pattern) {
  return waitFor(() => !demo.running() || pattern.test(demo.stdout), `the demo to print ${pattern}`,
                 startLimitMs);
}

function fetchMarket(pathname) {
  return new Promise((resolve, reject) => {
    https.get(`https://127.0.0.10${pathname}`, { ca: fs.readFileSync(fixtureTls.certPath) }, (response) => {
      let text = "";
      response.on("data", (chunk) => (text += chunk));
      response.on("end", () => resolve(text));
    }).on("error", reject);
  });
}

// A demo a failed test left running would hold the hosts' addresses for the next one; Ctrl-C lets
// its session end what it started.
afterEach(async () => {
  for (const demo of demos.splice(0)) {
    await interrupt(demo).catch(() => process.kill(-demo.child.pid, "SIGKILL"));
  }
});

describe("the demo's words", () => {
  test("with --webdriver: where the driver listens and how to reach it, Ctrl-C to end, no window to close",
       each, async () => {
    const port = await freeLoopbackPort();
    const demo = startDemo(["--webdriver", String(port)]);
    await untilSaid(demo, /Press Ctrl-C to end the demo\.\n/);
    const said = demo.stdout;
    assert.ok(demo.running(), said + demo.stderr);
    assert.doesNotMatch(said, /Close the window/);
    assert.match(said, /after 30 s the banner offers the next version\.\n/);
    if (ownNetwork) {
      const hosts = /in the demo's own network namespace, which root enters with:\n {2}nsenter --net --target (\d+)\n/
        .exec(said);
      assert.ok(hosts, said);
      const driver = new RegExp(`WebKitWebDriver listens on 127\\.0\\.0\\.1:${port} in the demo's network namespace; ` +
                                `start ${literally(programPath)}\nthrough it with a WebDriver client run there as root:\n` +
                                ` {2}nsenter --net --target ${hosts[1]} CLIENT\n`);
      assert.match(said, driver);
      // The process the session names as in its network namespace (tests/scripts/session.test.mjs
      // sees that it is): here, the session of this test.
      assert.equal(hosts[1], process.env.KIVO_NETNS_PID);
    } else {
      assert.match(said, new RegExp(`WebKitWebDriver listens on 127\\.0\\.0\\.1:${port}; start ${literally(programPath)} through it\\.\n`));
      assert.doesNotMatch(said, /nsenter/);
    }
    const status = await fetch(`http://127.0.0.1:${port}/status`);
    assert.equal(status.ok, true);

    // The pack page leads back to the index with the requests.
    const pack = await fetchMarket("/market/packs/starter-pack");
    const back = /<a href="([^"]+)">Back to the market<\/a>/.exec(pack);
    assert.ok(back, pack);
    assert.match(await fetchMarket(back[1]), /Get 10 test ETH/);

    await interrupt(demo);
  });

  test("without --webdriver: the window to close", each, async () => {
    const demo = startDemo([]);
    await untilSaid(demo, /to end the demo\.\n/);
    assert.ok(demo.running(), demo.stdout + demo.stderr);
    assert.match(demo.stdout, /after 30 s the banner offers the next version\. Close the window to end the demo\.\n/);
    assert.doesNotMatch(demo.stdout, /WebKitWebDriver|Ctrl-C/);
    await interrupt(demo);
  });

  test("a driver that cannot listen on its port ends the demo with a failure", each, async () => {
    // It takes connections and never answers them.
    const held = new Set();
    const taken = net.createServer((connection) => held.add(connection));
    await new Promise((resolve) => taken.listen(0, "127.0.0.1", resolve));
    const { port } = taken.address();
    try {
      const demo = startDemo(["--webdriver", String(port)]);
      const code = await Promise.race([demo.exited, later(startLimitMs, "still running")]);
      assert.equal(code, 1, demo.stdout + demo.stderr);
      assert.match(demo.stderr, new RegExp(`The demo could not start: WebKitWebDriver ended before it listened on 127\\.0\\.0\\.1:${port}\n`));
      assert.doesNotMatch(demo.stdout, /WebKitWebDriver listens|to end the demo/);
    } finally {
      for (const connection of held) connection.destroy();
      taken.close();
    }
  });
});

// Every process that `pid` started, and those they started, read from /proc.
function descendantsOf(pid) {
  const found = [];
  for (let next = -1; next < found.length; next++) {
    const parent = next < 0 ? pid : found[next];
    let tasks = [];
    try {
      tasks = fs.readdirSync(`/proc/${parent}/task`);
    } catch {
      // Ended meanwhile.
    }
    for (const task of tasks) {
      try {
        found.push(...fs.readFileSync(`/proc/${parent}/task/${task}/children`, "utf8").split(" ").filter(Boolean).map(Number));
      } catch {
        // Ended meanwhile.
      }
    }
  }
  return found;
}

const demoProgram = () => processesWhoseProgram((file) => file === fs.realpathSync(programPath));

describe("the demo's end", () => {
  // Run as root the demo has namespaces of its own and names the process that holds them; a stop
  // sent there, as a process manager sends it, or Ctrl-C's signal, ends the whole demo as closing
  // its window does.
  for (const signal of ["SIGTERM", "SIGINT"]) {
    test(`${signal} to the process the demo names ends every process of it`, each, async () => {
      const demo = startDemo([], { KIVO_IN_NETNS: "" });
      await untilSaid(demo, /Close the window to end the demo\.\n/);
      await waitFor(() => !demo.running() || demoProgram().length > 0, "the demo's program", startLimitMs);
      assert.ok(demo.running(), demo.stdout + demo.stderr);
      const named = /nsenter --net --target (\d+)\n/.exec(demo.stdout)?.[1];
      if (process.getuid() === 0) assert.ok(named, demo.stdout);
      const processes = descendantsOf(demo.child.pid);
      assert.ok(processes.includes(demoProgram()[0]), `the program is not among the demo's processes ${processes}`);
      process.kill(Number(named ?? demo.child.pid), signal);
      const ended = await Promise.race([demo.exited, later(60_000, "still running")]);
      assert.notEqual(ended, "still running", demo.stdout + demo.stderr);
      await waitFor(() => processes.every((pid) => !isRunning(pid)), "every process of the demo to end", 30_000)
        .catch(() => assert.deepEqual(processes.filter(isRunning), [], "processes of the demo left running"));
    });
  }

  test("a crash of the program is told, and the demo fails", each, async () => {
    const demo = startDemo([]);
    await untilSaid(demo, /Close the window to end the demo\.\n/);
    await waitFor(() => !demo.running() || demoProgram().length > 0, "the demo's program", startLimitMs);
    assert.ok(demo.running(), demo.stdout + demo.stderr);
    // As a failed assertion of a library ends it. (The engine handles a SIGSEGV that comes from
    // outside and goes on.)
    process.kill(demoProgram()[0], "SIGABRT");
    const code = await Promise.race([demo.exited, later(60_000, "still running")]);
    assert.equal(code, 1, demo.stdout + demo.stderr);
    assert.match(demo.stderr, /^kivo\.stall desktop crashed \(SIGABRT\)\.$/m);
  });
});
