// The update flow of the real program, installed by `cmake --install` into a test user's install
// tree. The content-delivery host on loopback offers the same program built under the next version
// number, signed with the build's test key, and the test works the banner through WebDriver. With
// openbox managing the window, resizing moves the market page, the popover and the banner; the
// signed package downloads with progress, installs while a close of the window is refused, and the
// program comes back as the new version, which asks the feed under its own version number. A
// tampered package and a package with an entry outside its folder end in their errors and leave
// the tree as it was; a close during a download ends the program; a version whose program cannot
// be started is put back and the running one goes on. The installed desktop entry validates and
// names the window's class, and the launcher falls back when current's program cannot run.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startMarketServer } from "../fixtures/market/server.mjs";
import { feedPath, packagePath, startUpdateFeedServer } from "../fixtures/updates/feed_server.mjs";
import { packageOf, packageWithEntryOutside, signPackage, tampered, versionFolder }
    from "../fixtures/updates/packages.mjs";
import { installTree } from "./lib/install_tree.mjs";
import { startManagedDisplay } from "./lib/managed_display.mjs";
import {
  buildDir, endProcess, fixtureTls, isRunning, makeUser, nextProgramPath, processesWhoseProgram, readNextVersion,
  waitFor,
} from "./lib/program.mjs";
import { ask, popoverState } from "./lib/wallet_driver.mjs";
import { startDrivenProgram } from "./lib/webdriver.mjs";

const artifacts = path.resolve("test-artifacts");
const keys = path.join(buildDir, "test-keys");
const signingKey = path.join(keys, "update.key");
const nextVersion = readNextVersion();
const title = "kivo.stall";
const unverified = "Download could not be verified. Check your connection and retry.";
const notInstalled = "Could not install. Check app permissions and retry.";
// The program checks the feed 30 s after it starts; a loaded machine starts it slowly.
const offerTimeoutMs = 150_000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const until = (check, what, timeoutMs = 30_000) => waitFor(check, what, timeoutMs);

// How often the feed was asked by a program of this version, which names itself in its requests.
const feedAsks = (version) => cdn.requests.filter((request) => request.path === feedPath
    && request.userAgent === `kivostall-desktop/${version}`).length;

const sha256 = (file) => createHash("sha256").update(fs.readFileSync(file)).digest("hex");

// The processes whose program is this file.
const processesOf = (program) => processesWhoseProgram((file) => file === program);

let screen;
// The refusals' program has a display of its own, so the window tools find one window by its title;
// so has the program offered a version that cannot start.
let refusalScreen;
let unstartableScreen;
let market;
let cdn;
let scratch;
// The updated program, which runs on while the next suite's program starts, and its user.
let restarted = [];
let updatedUser;

before(async () => {
  fs.mkdirSync(artifacts, { recursive: true });
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), "kivo-update-"));
  screen = await startManagedDisplay();
  refusalScreen = await startManagedDisplay();
  unstartableScreen = await startManagedDisplay();
  market = await startMarketServer({ tls: fixtureTls });
  cdn = await startUpdateFeedServer({ tls: fixtureTls });
});

after(async () => {
  for (const pid of restarted) await endProcess(pid);
  updatedUser?.remove();
  const refusals = await refusalProgram?.catch(() => null);
  await refusals?.session.stop();
  refusals?.user.remove();
  const unstartables = await unstartableProgram?.catch(() => null);
  await unstartables?.session.stop();
  unstartables?.user.remove();
  await cdn?.close();
  await market?.close();
  await screen?.stop();
  await refusalScreen?.stop();
  await unstartableScreen?.stop();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

// The program of a fresh test user's install tree, started from the tree under WebDriver, with its
// market page loaded.
async function startInstalledProgram(display) {
  const user = makeUser();
  user.env.DISPLAY = display.display;
  const tree = installTree(user);
  const session = await startDrivenProgram(user, {
    binary: path.join(tree.root, "current/bin/kivostall-desktop"),
  });
  await session.switchTo("market");
  await until(() => session.run("return document.readyState === 'complete' && !!window.kivoNative;"),
              "the market page's bridge");
  return { user, tree, session };
}

const inView = async (session, label, script, ...args) => {
  await session.switchTo(label);
  return session.run(script, ...args);
};

// What the banner shows.
const bannerState = (session) => inView(session, "updater", `
  const element = (id) => document.getElementById(id);
  return {
    title: element("title").textContent,
    detail: element("detail").hidden ? "" : element("detail").textContent,
    install: element("install").textContent,
    buttonsEnabled: !element("install").disabled && !element("later").disabled,
  };`);

// Waits for the feed's offer on the banner, then records every title the banner shows.
async function offeredBanner(session) {
  await session.switchTo("updater", offerTimeoutMs);
  const offered = `kivo.stall ${nextVersion} is ready`;
  await until(async () => (await bannerState(session)).title === offered, "the offer on the banner");
  await session.run(`
    window.titles = [];
    new MutationObserver((records) => {
      for (const record of records)
        for (const node of record.addedNodes) window.titles.push(node.textContent);
    }).observe(document.getElementById("title"), { childList: true });`);
}

// A version's folder whose archive also holds "../escaped", signed all the same, offered to a
// program started for the refusals; once.
let escaping;
let refusalProgram;
function startRefusalProgram() {
  refusalProgram ??= (async () => {
    const stub = path.join(scratch, "stub");
    fs.writeFileSync(stub, "#!/bin/sh\n", { mode: 0o755 });
    escaping = packageWithEntryOutside(versionFolder(path.join(scratch, "escaping"), stub), "escaped");
    cdn.offer({ version: nextVersion, signature: signPackage(escaping, signingKey, { version: nextVersion }) });
    return startInstalledProgram(refusalScreen);
  })();
  return refusalProgram;
}

// A version whose program cannot be started (its interpreter does not exist), offered to a program
// of its own once the refusals' program has its offer; once.
let unstartable;
let unstartableProgram;
function startUnstartableProgram() {
  unstartableProgram ??= (async () => {
    const program = path.join(scratch, "unstartable-program");
    fs.writeFileSync(program, "#!/nonexistent/kivo-interpreter\n", { mode: 0o755 });
    unstartable = packageOf(versionFolder(path.join(scratch, "unstartable"), program));
    cdn.offer({ version: nextVersion,
                signature: signPackage(unstartable, signingKey, { version: nextVersion }) });
    return startInstalledProgram(unstartableScreen);
  })();
  return unstartableProgram;
}

const clickInstall = async (session) => {
  await session.switchTo("updater");
  await session.click('//button[@id="install"]');
};

describe("Update & restart under a window manager", () => {
  let tree;
  let session;

  const viewSize = (label) => inView(session, label, "return [innerWidth, innerHeight];");
  // The popover shown or hidden, tinted while shown so the screenshot shows where it lies (the
  // wallet page without a dialog draws nothing).
  const popoverShown = (visible) => inView(session, "wallet", `
    document.getElementById("test-tint")?.remove();
    if (arguments[0]) {
      const tint = document.createElement("div");
      tint.id = "test-tint";
      tint.style.cssText = "position:fixed;inset:0;z-index:2147483647;pointer-events:none;" +
          "background:rgba(40,120,220,0.45)";
      document.body.append(tint);
    }
    return __kivoShell.invoke("wallet_visible", { visible: arguments[0] });`, visible);
  // The popover is on the screen (it has the focus) and its page has drawn two frames since.
  const popoverPainted = async () => {
    await until(async () => (await popoverState(session)) === "shown", "the popover shown");
    await inView(session, "wallet",
                 "return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
  };

  before(async () => {
    const next = packageOf(versionFolder(path.join(scratch, "next"), nextProgramPath));
    cdn.offer({ version: nextVersion, signature: signPackage(next, signingKey, { version: nextVersion }) });
    // Each download stops short of its end until the test lets the rest through.
    cdn.servePackage(next, { holdBackBytes: 256 * 1024 });
    ({ user: updatedUser, tree, session } = await startInstalledProgram(screen));
    // The market's first wallet request creates the popover, hidden.
    await (await ask(session, "eth_accounts"))();
    await offeredBanner(session);
    // This program has its offer: the refusals' program starts now and waits for its own while
    // this suite runs.
    startRefusalProgram().catch(() => {});
  });

  after(async () => {
    await session?.stop();
  });

  test("the installed desktop entry validates, names its icon and the window's class", async () => {
    const prefix = path.resolve(tree.root, "../..");
    const entry = path.join(prefix, "share/applications/com.kivostall.desktop.desktop");
    execFileSync("desktop-file-validate", [entry], { stdio: ["ignore", "pipe", "pipe"] });
    const text = fs.readFileSync(entry, "utf8");
    const value = (key) => new RegExp(`^${key}=(.*)$`, "m").exec(text)?.[1];
    assert.ok(fs.statSync(value("Icon")).size > 0, "the icon is installed");
    assert.equal(value("Exec"), path.join(prefix, "bin/kivostall-desktop"));
    // Started from the tree under WebDriver, as from the launcher, the window has one class.
    const [instance, windowClass] = await screen.windowClass(title);
    assert.equal(windowClass, value("StartupWMClass"));
    assert.equal(instance, value("StartupWMClass"));
  });

  test("resizing moves the market page, the popover and the banner", async () => {
    // The 76 px strip under the market page.
    assert.deepEqual(await viewSize("market"), [1440, 824]);
    assert.deepEqual(await viewSize("updater"), [1440, 76]);
    await screen.screenshot(path.join(artifacts, "update-banner-before-resize.png"));

    assert.ok(await screen.window("resize", title, "1000", "700"));
    await until(async () => (await viewSize("market"))[0] === 1000, "the market page at 1000 px");
    assert.deepEqual(await viewSize("market"), [1000, 624]);
    await until(async () => (await viewSize("updater"))[0] === 1000, "the banner at 1000 px");
    assert.deepEqual(await viewSize("updater"), [1000, 76]);
    // The hidden popover was placed over the new client area too; shown, it covers it and the
    // banner makes way.
    await popoverShown(true);
    await until(async () => (await viewSize("wallet"))[0] === 1000, "the popover at 1000 px");
    assert.deepEqual(await viewSize("wallet"), [1000, 700]);
    await until(async () => (await viewSize("market"))[1] === 700, "the market page without the banner");
    await popoverPainted();
    await sleep(1000);
    await screen.screenshot(path.join(artifacts, "update-popover-after-resize.png"));
    await popoverShown(false);
    await until(async () => (await viewSize("market"))[1] === 624, "the banner back");
    assert.deepEqual(await viewSize("updater"), [1000, 76]);
    await sleep(1000);
    await screen.screenshot(path.join(artifacts, "update-banner-after-resize.png"));
  });

  test("Update & restart downloads with progress, refuses a close while installing and comes back "
       + "as the new version", async () => {
    const oldProgram = sha256(tree.program(tree.installedVersion));
    await clickInstall(session);
    await cdn.packageHeld();
    await until(async () => (await bannerState(session)).title === "Downloading update \u00b7 99%",
                "the download held at 99 %");
    const titles = await session.run("return window.titles;");
    const percents = titles.map((text) => /^Downloading update \u00b7 (\d+)%$/.exec(text)?.[1])
        .filter(Boolean).map(Number);
    assert.equal(titles[0], "Downloading update\u2026");
    assert.ok(percents.length >= 3, `progress seen: ${percents}`);
    assert.deepEqual(percents, [...percents].sort((a, b) => a - b), "progress only grows");
    assert.equal(percents.at(-1), 99);
    assert.deepEqual(await bannerState(session), {
      title: "Downloading update \u00b7 99%", detail: "", install: "Updating\u2026", buttonsEnabled: false,
    });
    // Nothing reaches the disk while the package downloads.
    assert.deepEqual(tree.entries(), [tree.installedVersion, "current"].sort());

    // The install's first step on disk is its unpack folder beside the versions: the program is
    // stopped right there, so the close reaches it while it installs, however fast the disk is.
    const pid = session.programPid;
    let watcher;
    const unpacking = new Promise((resolve) => {
      watcher = fs.watch(tree.root, (event, name) => {
        if (!name?.startsWith(".unpack-")) return;
        process.kill(pid, "SIGSTOP");
        watcher.close();
        resolve(name);
      });
    });
    cdn.releasePackage();
    let timer;
    const timeout = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error("the install did not start")), 120_000);
    });
    try {
      await Promise.race([unpacking, timeout]);
    } finally {
      clearTimeout(timer);
      watcher.close();
    }
    assert.equal(tree.current(), tree.installedVersion);
    try {
      assert.ok(await screen.window("close", title), "the window to close");
      // The manager hands the close on while the program is stopped.
      await sleep(1000);
    } finally {
      process.kill(pid, "SIGCONT");
    }

    // The close is refused: the program finishes the install and only then ends, in favour of the
    // new version. An accepted close would have ended it without a restart.
    await until(() => !session.isRunning(), "the installing program to end", 180_000);
    assert.equal(tree.current(), nextVersion);
    const newProgram = fs.realpathSync(tree.program(nextVersion));
    restarted = await until(() => processesOf(newProgram).length > 0 && processesOf(newProgram),
                            "the new version's process", 60_000);
    await until(() => screen.window("find", title), "the new version's window", 60_000);
    assert.deepEqual(tree.entries(), [tree.installedVersion, nextVersion, "current"].sort());
    assert.equal(sha256(newProgram), sha256(nextProgramPath));
    assert.equal(sha256(tree.program(tree.installedVersion)), oldProgram);
    assert.ok(feedAsks(tree.installedVersion) > 0, "the feed asked by the running version");
    await sleep(3000);
    await screen.screenshot(path.join(artifacts, "update-restarted.png"));
  });
});

describe("the launcher", () => {
  test("starts the newest version before current when current's program cannot run", () => {
    const user = makeUser();
    try {
      const tree = installTree(user);
      const launcher = path.resolve(tree.root, "../../bin/kivostall-desktop");
      const stub = (version) => {
        fs.mkdirSync(path.join(tree.root, version, "bin"), { recursive: true });
        fs.writeFileSync(tree.program(version), `#!/bin/sh\necho ${version} "$@"\n`, { mode: 0o755 });
      };
      // Older ones to choose from, and a newer leftover of a failed install that must not start.
      for (const version of ["0.0.1", "0.0.9", "9.0.0"]) stub(version);
      fs.chmodSync(tree.program("0.0.9"), 0o644);
      const launched = () => execFileSync(launcher, ["a b", "c"], { env: user.env, encoding: "utf8" });

      fs.chmodSync(tree.program(tree.installedVersion), 0o644);
      assert.equal(launched(), "0.0.1 a b c\n");
      fs.rmSync(tree.program(tree.installedVersion));
      assert.equal(launched(), "0.0.1 a b c\n");
      // A runnable current is what starts.
      stub(tree.installedVersion);
      assert.equal(launched(), `${tree.installedVersion} a b c\n`);
    } finally {
      user.remove();
    }
  });
});

describe("packages the program must not install", () => {
  let tree;
  let session;

  before(async () => {
    ({ tree, session } = await startRefusalProgram());
    cdn.servePackage(tampered(escaping));
    await offeredBanner(session);
    startUnstartableProgram().catch(() => {});
  });

  const treeUntouched = () => {
    assert.deepEqual(tree.entries(), [tree.installedVersion, "current"].sort());
    assert.equal(tree.current(), tree.installedVersion);
  };

  test("a tampered package ends in the verification error and installs nothing", async () => {
    await clickInstall(session);
    await until(async () => (await bannerState(session)).detail === unverified, "the download's error");
    assert.deepEqual(await bannerState(session), {
      title: `kivo.stall ${nextVersion} is ready`,
      detail: unverified,
      install: "Retry update \u2197",
      buttonsEnabled: true,
    });
    const download = cdn.requests.findLast((request) => request.path === packagePath(nextVersion));
    assert.equal(download.accept, "application/octet-stream");
    treeUntouched();
  });

  test("a package with an entry outside its folder is refused and the running version stays",
       async () => {
    cdn.servePackage(escaping);
    await clickInstall(session);
    await until(async () => (await bannerState(session)).detail === notInstalled, "the install's error");
    assert.equal((await bannerState(session)).buttonsEnabled, true);
    treeUntouched();
    assert.equal(fs.existsSync(path.join(tree.root, "escaped")), false);
    assert.equal(fs.existsSync(path.join(tree.root, "..", "escaped")), false);
    // The running version goes on: its market page still answers.
    assert.ok(session.isRunning());
    assert.equal(await inView(session, "market", "return typeof window.kivoNative.provider;"), "object");
  });

  // The updated program of the suite before has run on meanwhile, and its first check of the feed
  // is due as well.
  test("the updated program asks the feed under the new version number", async () => {
    assert.ok(restarted.length > 0 && restarted.every(isRunning), "the updated program runs");
    await until(() => feedAsks(nextVersion) > 0, "the new version's feed check", offerTimeoutMs);
  });

  // Last: it ends the refusals' program. Its download would otherwise hold the process, without a
  // window, for up to the download's 300 s.
  test("closing the window during a download ends the program", async () => {
    cdn.servePackage(escaping, { holdBackBytes: 1024 });
    try {
      await clickInstall(session);
      await cdn.packageHeld();
      assert.ok(await refusalScreen.window("close", title), "the window to close");
      // A liveness bound, not a speed figure.
      await until(() => !session.isRunning(), "the program to end", 10_000);
    } finally {
      cdn.releasePackage();
    }
  });
});

describe("a new version that cannot start", () => {
  let tree;
  let session;

  before(async () => {
    ({ tree, session } = await startUnstartableProgram());
    cdn.servePackage(unstartable);
    await offeredBanner(session);
  });

  test("leaves the running version current and running, with the install's failure shown",
       async () => {
    await clickInstall(session);
    await until(async () => (await bannerState(session)).detail === notInstalled,
                "the failed restart on the banner", 120_000);
    // Installed, then put back when its program could not be started.
    assert.deepEqual(tree.entries(), [tree.installedVersion, nextVersion, "current"].sort());
    assert.equal(tree.current(), tree.installedVersion);
    assert.ok(session.isRunning());
    assert.equal((await bannerState(session)).buttonsEnabled, true);
    assert.equal(await inView(session, "market", "return typeof window.kivoNative.provider;"), "object");
    await unstartableScreen.screenshot(path.join(artifacts, "update-restart-failed.png"));
  });
});
