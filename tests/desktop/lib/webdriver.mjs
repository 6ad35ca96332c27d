// Drives the real program of the build under test with WebDriver: Debian's WebKitWebDriver on a
// free loopback port starts the program (test profile, which lets a driver in) as a user of its
// own, and every web view of the program is one window handle of the session.
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";

import webdriver from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";

import { withCoreDumps } from "./crashes.mjs";
import { endProcess, identifier, isRunning, processesWhoseProgram, programPath, takeCrashes } from "./program.mjs";

export const { By, until } = webdriver;

const driverProgram = "/usr/bin/WebKitWebDriver";
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Which page each web view of the program shows, by its label.
const webViewPages = {
  market: (url) => url.startsWith("https://"),
  wallet: (url) => url.startsWith("kivo://localhost/wallet.html"),
  updater: (url) => url.startsWith("kivo://localhost/updater.html"),
};

// A loopback port that was free a moment ago.
export function freeLoopbackPort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function driverAnswers(port) {
  try {
    const response = await fetch(`http://127.0.0.1:${port}/status`);
    return response.ok;
  } catch {
    return false;
  }
}

// The processes started by a process, read from /proc.
function childrenOf(pid) {
  let tasks;
  try {
    tasks = fs.readdirSync(`/proc/${pid}/task`);
  } catch {
    return [];
  }
  return tasks.flatMap((task) => {
    try {
      return fs.readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").split(" ")
          .filter(Boolean).map(Number);
    } catch {
      return [];
    }
  });
}

// A pane that redraws as its data arrives may replace an element between finding and using it;
// the action is then tried again on the element found anew.
async function onFreshElement(find, act, attempts = 5) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await act(await find());
    } catch (error) {
      if (!(error instanceof webdriver.error.StaleElementReferenceError) || attempt === attempts) throw error;
    }
  }
}

async function startDriverProcess(user) {
  // Another process may take the port between asking and binding: try a few.
  for (let attempt = 0; ; attempt++) {
    const port = await freeLoopbackPort();
    // The program it starts inherits its folder and its limits, so a crash leaves a core there.
    const [command, args] = withCoreDumps(driverProgram, [`--port=${port}`, "--host=local"]);
    const child = spawn(command, args, { cwd: user.coreFolder, env: user.env, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const exited = new Promise((resolve) => child.on("exit", resolve));
    const deadline = Date.now() + 10_000;
    while (child.exitCode === null && Date.now() < deadline) {
      if (await driverAnswers(port)) return { child, exited, port, stderr: () => stderr };
      await sleep(50);
    }
    child.kill("SIGKILL");
    await exited;
    if (attempt === 3) throw new Error(`WebKitWebDriver did not start: ${stderr}`);
  }
}

// Far longer than any command takes on a busy machine, far shorter than a test file's limit.
const commandLimitMs = 180_000;

// Sends the commands of a session to the driver at this port. A command the driver never answers
// (a web process that hangs, a view that never draws) fails by its name instead of holding every
// wait of the test, which only polls between answers, until the file is stopped without a word; a
// command under way or sent once `watch.crashed` has settled fails with the program's crash.
function boundedExecutor(port, watch) {
  const executor = new Executor(new HttpClient(`http://127.0.0.1:${port}`));
  const execute = executor.execute.bind(executor);
  executor.execute = (command) => {
    let timer;
    const unanswered = new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error(
        `WebDriver got no answer to ${command.getName()} in ${commandLimitMs / 1000} s`)), commandLimitMs);
    });
    // The driver may tell of the program's end before the watch has looked: the crash, if it was one,
    // is the failure to give.
    const answered = execute(command).catch(async (error) => Promise.reject(await watch.explain(error)));
    return Promise.race([answered, unanswered, watch.crashed]).finally(() => clearTimeout(timer));
  };
  return executor;
}

// Whether a process is on its way out: writing its core, or exiting (the kernel's PF_EXITING flag,
// in the seventh field after its name in /proc/PID/stat). A crashed program's sockets close while
// it is.
function isEnding(pid) {
  try {
    if (/^CoreDumping:\s*1$/m.test(fs.readFileSync(`/proc/${pid}/status`, "utf8"))) return true;
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    const flags = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[6]);
    return (flags & 0x4) !== 0;
  } catch {
    return false;
  }
}

// Watches the program of a session for a crash once its process is known: `crashed` rejects with
// the crash as soon as the program has ended and left a core.
function crashWatch(user, stderr) {
  const watch = { crash: null };
  let fail;
  watch.crashed = new Promise((resolve, reject) => (fail = reject));
  // Nothing need be listening when it settles.
  watch.crashed.catch(() => {});
  let timer = null;
  let programPid = null;
  watch.start = (pid) => {
    programPid = pid;
    const look = () => {
      if (isRunning(pid)) {
        timer = setTimeout(look, 250);
        return;
      }
      timer = null;
      watch.check();
    };
    look();
  };
  // The crash, when a command failed because the program has crashed; else the command's error. A
  // program on its way out may have crashed: its core is read once it has ended.
  watch.explain = async (error) => {
    if (!programPid) return error;
    while (isRunning(programPid) && isEnding(programPid)) await sleep(100);
    return (!isRunning(programPid) && watch.check()) || error;
  };
  // Reads the folder for a core; answers the crash, also one found before.
  watch.check = () => {
    if (!watch.crash && user) {
      watch.crash = takeCrashes(user, stderr())[0] ?? null;
      if (watch.crash) {
        process.stderr.write(`${watch.crash.message}\n`);
        fail(watch.crash);
      }
    }
    return watch.crash;
  };
  watch.end = () => clearTimeout(timer);
  return watch;
}

// A WebDriver session on the driver at this port, which starts `binary` with `args`.
async function openSession(port, binary, args, watch) {
  const executor = boundedExecutor(port, watch);
  const capabilities = new webdriver.Capabilities({
    browserName: identifier,
    "webkitgtk:browserOptions": { binary, args },
  });
  const driver = await webdriver.WebDriver.createSession(executor, capabilities);
  await driver.getSession();
  return driver;
}

// Starts the program under a WebDriver session. `user` comes from makeUser() in program.mjs; its
// folders and environment reach the program through the driver, which passes on its own. `binary`
// is the build's program unless a test starts an installed copy.
// A crash of the program fails the WebDriver command under way and every later one, and stop(), with
// the signal and the backtraces (ProgramCrash in crashes.mjs).
export async function startDrivenProgram(user, { args = [], binary = programPath } = {}) {
  const driverProcess = await startDriverProcess(user);
  const watch = crashWatch(user, driverProcess.stderr);
  let driver;
  let programPid;
  const stop = async () => {
    watch.end();
    // A driver whose program was killed may never answer the end of the session; its process is
    // ended below either way.
    if (driver) await Promise.race([driver.quit().catch(() => {}), sleep(10_000)]);
    driver = undefined;
    if (programPid) await endProcess(programPid);
    // The driver may have started helpers of its own; none outlives the session.
    for (const pid of childrenOf(driverProcess.child.pid)) await endProcess(pid);
    if (driverProcess.child.exitCode === null && driverProcess.child.signalCode === null) {
      driverProcess.child.kill("SIGTERM");
      const timer = setTimeout(() => driverProcess.child.kill("SIGKILL"), 5000);
      await driverProcess.exited;
      clearTimeout(timer);
    }
    const crash = watch.check();
    if (crash) throw crash;
  };
  try {
    driver = await openSession(driverProcess.port, binary, args, watch);
    const program = fs.realpathSync(binary);
    programPid = childrenOf(driverProcess.child.pid)
        .find((pid) => fs.readlinkSync(`/proc/${pid}/exe`) === program);
  } catch (error) {
    await stop().catch((crash) => (error = crash));
    throw new Error(`no WebDriver session on the program: ${error.message}\n${driverProcess.stderr()}`);
  }
  if (programPid) watch.start(programPid);
  return drivenProgram(driver, programPid, stop);
}

// Starts the program under a WebDriver session on a driver that is already running on this
// loopback port (the demo's), in that driver's environment. stop() ends the session only.
export async function attachDrivenProgram(port, { args = [], binary = programPath } = {}) {
  const driver = await openSession(port, binary, args, crashWatch(null, () => ""));
  const program = fs.realpathSync(binary);
  const [programPid] = processesWhoseProgram((file) => file === program);
  const stop = () => Promise.race([driver.quit().catch(() => {}), sleep(10_000)]);
  return drivenProgram(driver, programPid, stop);
}

// What a test does with a program under a WebDriver session.
function drivenProgram(driver, programPid, stop) {
  // The handle of the web view with the given label, waiting for it to exist and show its page.
  const handleOf = async (label, timeoutMs = 20_000) => {
    const shows = webViewPages[label];
    if (!shows) throw new Error(`no web view is called ${label}`);
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      for (const handle of await driver.getAllWindowHandles()) {
        await driver.switchTo().window(handle);
        if (shows(await driver.getCurrentUrl())) return handle;
      }
      if (Date.now() > deadline) throw new Error(`the ${label} web view did not appear`);
      await sleep(200);
    }
  };

  return {
    driver,
    programPid,
    handleOf,
    // Makes the web view with this label the one that later commands act in.
    async switchTo(label, timeoutMs) {
      const handle = await handleOf(label, timeoutMs);
      await driver.switchTo().window(handle);
      return handle;
    },
    // Generous: a busy machine renders the popover's panes seconds late.
    find: (xpath, timeoutMs = 30_000) => driver.wait(until.elementLocated(By.xpath(xpath)), timeoutMs),
    async click(xpath) {
      await onFreshElement(() => this.find(xpath), (element) => element.click());
    },
    async type(xpath, text) {
      await onFreshElement(() => this.find(xpath), (element) => element.sendKeys(text));
    },
    // Follows a link of the current page and waits until `ready`, a script, answers true in the page
    // it leads to. A script that the old page's unload cut short is asked again.
    async followLink(xpath, ready, what, timeoutMs = 120_000) {
      await this.click(xpath);
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        try {
          if (await driver.executeScript(ready)) return;
        } catch (error) {
          if (!(error instanceof webdriver.error.NoSuchFrameError)) throw error;
        }
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
        await sleep(100);
      }
    },
    // A click by the page's own script, which waits for no frame the view would draw next.
    async clickByScript(xpath) {
      await onFreshElement(() => this.find(xpath), (element) => driver.executeScript("arguments[0].click();", element));
    },
    run: (script, ...args) => driver.executeScript(script, ...args),
    // A PNG of the current web view's page.
    async screenshot(file) {
      fs.writeFileSync(file, Buffer.from(await driver.takeScreenshot(), "base64"));
    },
    isRunning: () => (programPid ? isRunning(programPid) : false),
    stop,
  };
}
