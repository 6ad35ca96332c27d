// A Chromium page that loads web/metrics.js the way a market page would, with a fake invoke bridge
// that records every invocation and a frame clock the test moves: requestAnimationFrame callbacks
// and performance.now() both follow it, so frame intervals are exact.
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium } from "../lib/chromium.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const samplerSource = readFileSync(path.join(root, "web/metrics.js"), "utf8");
const origin = "http://127.0.0.1:9";

function installFakes() {
  const invocations = [];
  window.__invocations = invocations;
  window.__invokeOutcome = "resolve";
  window.__kivoShell = Object.freeze({
    invoke(command, args) {
      invocations.push({ command, args: JSON.parse(JSON.stringify(args)) });
      if (window.__invokeOutcome === "throw") throw new Error("bridge gone");
      return window.__invokeOutcome === "reject" ? Promise.reject("Invalid metric") : Promise.resolve(null);
    },
    Channel: class {},
  });

  let now = 0;
  let callbacks = [];
  performance.now = () => now;
  window.requestAnimationFrame = (callback) => callbacks.push(callback);
  window.__frames = {
    setNow(time) {
      now = time;
    },
    // One animation frame at this time: the callbacks requested before it run with its timestamp.
    fire(time) {
      now = time;
      const due = callbacks;
      callbacks = [];
      for (const callback of due) callback(time);
      return due.length;
    },
    pending: () => callbacks.length,
  };
}

// Playwright launches every browser on a fresh temporary profile of its own.
export async function startSamplerBed() {
  const browser = await launchChromium();

  async function openPage({ bridge = true, frame = false } = {}) {
    const context = await browser.newContext();
    await context.addInitScript(installFakes);
    // Nothing leaves the browser: every request of the page is answered here.
    await context.route(`${origin}/**`, (route) => {
      const { pathname } = new URL(route.request().url());
      if (pathname === "/metrics.js") return route.fulfill({ contentType: "text/javascript", body: samplerSource });
      if (pathname === "/frame.html")
        return route.fulfill({ contentType: "text/html", body: `<script src="/metrics.js"></script>` });
      const inner = frame ? `<iframe src="/frame.html"></iframe>` : `<script src="/metrics.js"></script>`;
      const bridgeObject = bridge ? `<script>window.kivoNative = { visible: true };</script>` : "";
      return route.fulfill({ contentType: "text/html", body: `<!doctype html>${bridgeObject}${inner}` });
    });
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error));
    await page.goto(`${origin}/market`);
    if (frame) await page.frameLocator("iframe").locator("script").waitFor({ state: "attached" });
    return {
      page,
      errors,
      samples: () =>
        page.evaluate(() =>
          window.__invocations.map(({ command, args }) => {
            if (command !== "desktop_metrics") throw new Error(`unexpected command ${command}`);
            return args.sample;
          }),
        ),
      // Runs in the page: fn receives the fake frame clock.
      run: (fn, arg) => page.evaluate(fn, arg),
      close: () => context.close(),
    };
  }

  return {
    openPage,
    close: () => browser.close(),
  };
}
