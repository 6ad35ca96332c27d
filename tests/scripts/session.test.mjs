// What a private session (scripts/lib/with-session) leaves once it has ended, whether its command
// ended by itself or by Ctrl-C: no process whose environment names the session's folder, not the
// folder, not its display's lock file. Its command starts what a desktop program starts on the
// session bus (the accessibility bus, whose processes leave the session's process group) and a
// process of its own that leaves it too.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { fileURLToPath } from "node:url";

const repo = fileURLToPath(new URL("../..", import.meta.url));
const withSession = path.join(repo, "scripts/lib/with-session");
const endLimitMs = 30_000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function sessionCommand(last) {
  return [
    'echo "$XDG_RUNTIME_DIR $DISPLAY $(readlink /proc/self/ns/net) ${KIVO_NETNS_PID:-none}"',
    "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null",
    "setsid sleep 300 &",
    "echo started",
    last,
  ].join("\n");
}

// Live processes (not zombies) whose environment has an entry naming `folder`.
function processesNaming(folder) {
  const found = [];
  for (const pid of fs.readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const environ = fs.readFileSync(`/proc/${pid}/environ`, "latin1").split("\0");
      if (!environ.some((entry) => entry.includes(folder))) continue;
      const stat = fs.readFileSync(`/proc/${pid}/stat`, "latin1");
      if (stat.slice(stat.lastIndexOf(")") + 2).startsWith("Z")) continue;
      found.push(`${pid} ${fs.readFileSync(`/proc/${pid}/cmdline`, "latin1").replaceAll("\0", " ")}`);
    } catch {
      // Ended while it was read.
    }
  }
  return found;
}

async function runSession({ env, last, interrupt, ownNamespaces }) {
  const child = spawn(withSession, ["bash", "-c", sessionCommand(last)],
                      { env, detached: true, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  const ended = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  if (interrupt) {
    for (let waited = 0; !output.includes("started\n"); waited += 50) {
      assert.ok(waited < endLimitMs && child.exitCode === null, `the session did not start: ${output}`);
      await sleep(50);
    }
    // Whoever must reach the session's fixtures from outside enters its network namespace through
    // the process it names.
    const [, , network, networkPid] = output.split("\n")[0].split(" ");
    if (ownNamespaces) assert.equal(fs.readlinkSync(`/proc/${networkPid}/ns/net`), network, output);
    // Ctrl-C in the session's terminal reaches its whole process group.
    process.kill(-child.pid, "SIGINT");
  }
  let timer;
  const limit = new Promise((resolve) => (timer = setTimeout(resolve, endLimitMs, null)));
  const status = await Promise.race([ended, limit]);
  clearTimeout(timer);
  if (status === null) process.kill(-child.pid, "SIGKILL");
  assert.ok(status, `the session did not end within ${endLimitMs} ms: ${output}`);
  const [runtime, display] = output.split("\n")[0].split(" ");
  assert.match(runtime, /^\/tmp\/kivo-session\.[^/]+\/runtime$/, output);
  return { status, folder: path.dirname(runtime), display, output };
}

// With namespaces of its own, as root starts it; in its caller's, as a user who is not root does,
// or a test inside another session that must reach what the session serves.
const starts = {
  "a session with namespaces of its own": { KIVO_IN_SESSION: "", KIVO_IN_NETNS: "" },
  "a session in its caller's namespaces": { KIVO_IN_SESSION: "", KIVO_IN_NETNS: "1" },
};
const endings = {
  "its command ends": { last: "true", interrupt: false },
  "Ctrl-C": { last: "exec sleep 60", interrupt: true },
};

describe("a private session leaves nothing behind", () => {
  for (const [start, overrides] of Object.entries(starts)) {
    for (const [ending, how] of Object.entries(endings)) {
      test(`${start}, ${ending}`, async () => {
        const env = { ...process.env, ...overrides };
        for (const name of ["DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "KIVO_HOST_DISPLAY"]) delete env[name];
        const ownNamespaces = !overrides.KIVO_IN_NETNS;
        const { status, folder, display, output } = await runSession({ env, ownNamespaces, ...how });
        if (!how.interrupt) assert.deepEqual(status, { code: 0, signal: null }, output);
        assert.deepEqual(processesNaming(folder), [], output);
        assert.equal(fs.existsSync(folder), false, `${folder} is left`);
        assert.match(display, /^:\d+$/, output);
        assert.equal(fs.existsSync(`/tmp/.X${display.slice(1)}-lock`), false, `the lock of ${display} is left`);
      });
    }
  }
});
