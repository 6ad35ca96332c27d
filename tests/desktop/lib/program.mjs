// Starts the real program of the build under test in a private set of user folders, and ends it.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { ProgramCrash, crashSignals, crashWithoutCore, crashesIn, sanitizerCoreOptions, withCoreDumps } from "./crashes.mjs";

// What the tests take from a test-profile build folder: its program and the build's test
// certificate, which the test profile trusts, for the fixture servers.
export function buildFiles(folder) {
  const dir = path.resolve(folder);
  return {
    buildDir: dir,
    programPath: path.join(dir, "src/main/kivostall-desktop"),
    fixtureTls: { certPath: path.join(dir, "test-keys/tls.crt"), keyPath: path.join(dir, "test-keys/tls.key") },
  };
}

// The build under test.
export const { buildDir, programPath, fixtureTls } = buildFiles(process.env.KIVO_BUILD ?? "build/dev");
export const identifier = "com.kivostall.desktop";
// The same program under the next patch version (tests/desktop/CMakeLists.txt), which the update
// feeds of the tests and of the demo offer, and that version.
export const nextProgramPath = path.join(buildDir, "tests/desktop/kivostall-desktop-next");
export const readNextVersion = () =>
  fs.readFileSync(path.join(buildDir, "tests/desktop/next_version/version.txt"), "utf8").trim();

// A user of its own: home, XDG folders and runtime folder (the single-instance rendezvous), and the
// folder the program runs in, where its core lands when it crashes.
export function makeUser() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "kivo-desktop-"));
  const folders = {};
  for (const name of ["home", "data", "config", "cache", "runtime", "cores"]) {
    folders[name] = path.join(root, name);
    fs.mkdirSync(folders[name], { mode: 0o700 });
  }
  return {
    root,
    dataFolder: path.join(folders.data, identifier),
    coreFolder: folders.cores,
    env: {
      ...process.env,
      HOME: folders.home,
      XDG_DATA_HOME: folders.data,
      XDG_CONFIG_HOME: folders.config,
      XDG_CACHE_HOME: folders.cache,
      XDG_RUNTIME_DIR: folders.runtime,
      NO_AT_BRIDGE: "1",
      // GTK and WebKit keep allocations for the process's life that LeakSanitizer would report.
      ASAN_OPTIONS: `detect_leaks=0:${sanitizerCoreOptions}`,
      // An undefined-behaviour report names where it happened, and the core holds every thread.
      UBSAN_OPTIONS: "print_stacktrace=1:abort_on_error=1",
    },
    remove() {
      // WebKit's helper processes may outlive the program by a few seconds, still writing their
      // caches, so a folder can refill while it is removed.
      const deadline = Date.now() + 30_000;
      for (;;) {
        try {
          fs.rmSync(root, { recursive: true, force: true });
          break;
        } catch (error) {
          if (error.code !== "ENOTEMPTY" || Date.now() > deadline) throw error;
          Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 250);
        }
      }
    },
  };
}

// Whether a program file is one of the program's copies: the build's, its next version, one that an
// update installed.
export const isProgramFile = (file) => path.basename(file).startsWith("kivostall-desktop");

// The crashes of the user's programs that have not been reported yet, each as the error a test fails
// with; each core is read once, so a later life of the program does not report it again.
export function takeCrashes(user, stderr = "") {
  const crashes = crashesIn(user.coreFolder, isProgramFile);
  return crashes.map((crash) => new ProgramCrash(crash, stderr));
}

export function startProgram(user, args = []) {
  const [command, commandArgs] = withCoreDumps(programPath, args);
  const child = spawn(command, commandArgs, { cwd: user.coreFolder, env: user.env, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  child.stdout.resume();
  let crash = null;
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => {
    if (crashSignals.has(signal)) {
      crash = takeCrashes(user, stderr)[0] ?? new ProgramCrash(crashWithoutCore(programPath, signal), stderr);
      // Said at once: the test may be waiting for something the program will never do.
      process.stderr.write(`${crash.message}\n`);
    }
    resolve({ code, signal });
  }));
  return {
    child,
    exited,
    startedAt: performance.now(),
    stderr: () => stderr,
    // Ends the program; fails with its crash when it crashed.
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
        await exited;
        clearTimeout(timer);
      }
      const outcome = await exited;
      if (crash) throw crash;
      return outcome;
    },
  };
}

// The URLs the test build's opener was asked to open, in order.
export function openerCalls(user) {
  const record = path.join(user.dataFolder, "opener-calls.txt");
  return fs.existsSync(record) ? fs.readFileSync(record, "utf8").split("\n").filter(Boolean) : [];
}

// Whether a process runs. It has ended once every thread of it has: its first thread may be a
// zombie already while the others are still ending, and they hold the process's files and locks
// (the single-instance lock among them) until the last one is gone.
export function isRunning(pid) {
  let tasks;
  try {
    tasks = fs.readdirSync(`/proc/${pid}/task`);
  } catch {
    return false;
  }
  return tasks.some((task) => {
    try {
      return !/^\d+ \(.*\) [ZX]/.test(fs.readFileSync(`/proc/${pid}/task/${task}/stat`, "utf8"));
    } catch {
      return false;
    }
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Ends a process: asks it first, tells it after `graceMs`, and resolves once it has ended.
export async function endProcess(pid, graceMs = 5000) {
  const signal = (name) => {
    try {
      process.kill(pid, name);
      return true;
    } catch {
      return false;
    }
  };
  const waitUntilEnded = async (ms) => {
    const deadline = Date.now() + ms;
    while (isRunning(pid) && Date.now() < deadline) await sleep(50);
  };
  if (!isRunning(pid) || !signal("SIGTERM")) return;
  await waitUntilEnded(graceMs);
  if (isRunning(pid) && signal("SIGKILL")) await waitUntilEnded(30_000);
}

// The running processes whose program file (its real path) passes `matches`, read from /proc.
export function processesWhoseProgram(matches) {
  return fs.readdirSync("/proc").filter((name) => /^\d+$/.test(name)).map(Number).filter((pid) => {
    try {
      return matches(fs.readlinkSync(`/proc/${pid}/exe`)) && isRunning(pid);
    } catch {
      return false;
    }
  });
}

// Peak resident memory of a process, in kilobytes.
export function peakRssKb(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/VmHWM:\s+(\d+) kB/.exec(status)[1]);
}

// Polls `check` until it gives a truthy value, which it answers; fails, naming `what`, after
// `timeoutMs`. Waits in desktop tests are generous: a loaded machine is slow, not wrong.
export async function waitFor(check, what, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
