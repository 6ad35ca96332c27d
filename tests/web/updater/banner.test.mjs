// The update banner page in chromium with a fake shell: what each status shows, the buttons'
// invocations and the page's own failure status.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { launchChromium } from "../lib/chromium.mjs";

const webFolder = fileURLToPath(new URL("../../../web/", import.meta.url));
const origin = "http://banner.test";

// The shell's page-side bridge as the banner sees it: invocations are recorded and answered as the
// test scripts them; a held answer waits in `held` for the test to settle it; the last channel
// created is kept for the test to send statuses on.
const fakeShell = () => {
  const control = { calls: [], answers: {}, held: {}, channel: null };
  class Channel {
    constructor() {
      this.onmessage = null;
      control.channel = this;
    }
    toJSON() {
      return "channel";
    }
  }
  window.__kivoShell = {
    invoke(command, args) {
      control.calls.push({ command, args: JSON.parse(JSON.stringify(args ?? {})) });
      const answer = control.answers[command] ?? { result: null };
      if (answer.hold) return new Promise((resolve, reject) => (control.held[command] = { resolve, reject }));
      return "error" in answer ? Promise.reject(answer.error) : Promise.resolve(answer.result);
    },
    Channel,
  };
  window.__fake = control;
};

let browser;
before(async () => {
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
});

const empty = { version: "", phase: "", progress: null, message: "" };
const available = { version: "1.2.3", phase: "available", progress: null, message: "" };

async function openBanner(answers) {
  const context = await browser.newContext();
  await context.route(`${origin}/**`, (route) => {
    const name = new URL(route.request().url()).pathname.slice(1);
    const types = { html: "text/html", js: "text/javascript", css: "text/css" };
    const type = types[name.split(".").pop()];
    if (!type) return route.fulfill({ status: 404, body: "" });
    return route.fulfill({ status: 200, contentType: type, body: readFileSync(webFolder + name) });
  });
  await context.addInitScript(fakeShell);
  await context.addInitScript((scripted) => Object.assign(window.__fake.answers, scripted), answers);
  const page = await context.newPage();
  await page.goto(`${origin}/updater.html`);
  await page.waitForFunction(() => window.__fake.calls.length > 0);
  return page;
}

function send(page, status) {
  return page.evaluate((s) => window.__fake.channel.onmessage(s), status);
}

function view(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const progress = $("progress");
    return {
      hidden: $("banner").hidden,
      title: $("title").textContent,
      detail: $("detail").hidden ? null : $("detail").textContent,
      install: $("install").textContent,
      installDisabled: $("install").disabled,
      laterDisabled: $("later").disabled,
      progress: progress.hidden ? "hidden" : progress.hasAttribute("value") ? progress.value : "indeterminate",
    };
  });
}

test("registers its channel and stays hidden until a version is offered", async () => {
  const page = await openBanner({ update_ready: { result: empty } });
  const calls = await page.evaluate(() => window.__fake.calls);
  assert.deepEqual(calls, [{ command: "update_ready", args: { channel: "channel" } }]);
  assert.equal((await view(page)).hidden, true);
  await send(page, available);
  assert.deepEqual(await view(page), {
    hidden: false,
    title: "kivo.stall 1.2.3 is ready",
    detail: null,
    install: "Update & restart \u2197",
    installDisabled: false,
    laterDisabled: false,
    progress: "hidden",
  });
  await page.close();
});

test("each phase's title, buttons and progress bar", async () => {
  const page = await openBanner({ update_ready: { result: available } });
  const cases = [
    [{ phase: "downloading", progress: null }, "Downloading update\u2026", "indeterminate"],
    [{ phase: "downloading", progress: 42 }, "Downloading update \u00b7 42%", 42],
    [{ phase: "waiting", message: "Finish your wallet request to restart." }, "Your update is ready", "hidden"],
    [{ phase: "installing" }, "Installing update\u2026", "hidden"],
  ];
  for (const [change, title, progress] of cases) {
    await send(page, { ...available, ...change });
    const shown = await view(page);
    assert.equal(shown.title, title);
    assert.equal(shown.progress, progress);
    assert.equal(shown.install, "Updating\u2026");
    assert.equal(shown.installDisabled, true);
    assert.equal(shown.laterDisabled, true);
    assert.equal(shown.detail, change.message ?? null);
  }
  await send(page, { ...available, phase: "error", message: "Installation failed. Retry the update." });
  const failed = await view(page);
  assert.equal(failed.title, "kivo.stall 1.2.3 is ready");
  assert.equal(failed.install, "Retry update \u2197");
  assert.equal(failed.detail, "Installation failed. Retry the update.");
  assert.equal(failed.installDisabled, false);
  await page.close();
});

test("install is invoked once; a refused start shows the page's own error", async () => {
  const page = await openBanner({
    update_ready: { result: available },
    update_install: { error: { code: -32602, message: "An update is already in progress." } },
  });
  await page.click("#install");
  await page.evaluate(() => document.getElementById("install").click());
  const shown = await view(page);
  assert.equal(shown.detail, "Could not start the update. Please retry.");
  assert.equal(shown.install, "Retry update \u2197");
  assert.equal(shown.installDisabled, false);
  const installs = await page.evaluate(() => window.__fake.calls.filter((c) => c.command === "update_install"));
  assert.equal(installs.length, 2, "the second click came after the failure re-enabled the button");
  await page.close();
});

test("a pending install ignores a second click; Later dismisses", async () => {
  const page = await openBanner({ update_ready: { result: available }, update_install: { hold: true } });
  await page.click("#install");
  await page.evaluate(() => document.getElementById("install").click());
  const calls = await page.evaluate(() => window.__fake.calls.map((c) => c.command));
  assert.deepEqual(calls, ["update_ready", "update_install"]);
  assert.equal((await view(page)).laterDisabled, true);
  await page.close();

  const second = await openBanner({ update_ready: { result: available } });
  await second.click("#later");
  assert.deepEqual(await second.evaluate(() => window.__fake.calls.map((c) => c.command)), [
    "update_ready",
    "update_dismiss",
  ]);
  await second.close();
});

test("a refused registration keeps the strip hidden, even once a status has shown it", async () => {
  const page = await openBanner({ update_ready: { error: "not granted" } });
  assert.equal((await view(page)).hidden, true);
  await page.close();

  const shown = await openBanner({ update_ready: { hold: true } });
  await send(shown, available);
  assert.equal((await view(shown)).hidden, false);
  await shown.evaluate(() => window.__fake.held.update_ready.reject("not granted"));
  assert.equal((await view(shown)).hidden, true);
  await shown.close();
});
