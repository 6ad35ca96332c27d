// The bed for browser tests of bridge.js: the demo market on a free loopback port and Debian's
// chromium, each page opened with the fake shell and then bridge.js as its initialization scripts,
// the way the market web view runs them.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { launchChromium } from "../lib/chromium.mjs";
import { startMarketServer } from "../../fixtures/market/server.mjs";

const bridgePath = fileURLToPath(new URL("../../../web/bridge.js", import.meta.url));
const fakeShellPath = fileURLToPath(new URL("fake-shell.js", import.meta.url));
const originToken = "__KIVO_MARKET_ORIGIN__";

// The build writes the market origin over the one token in the file; tests do the same.
export function bridgeSource(origin) {
  const source = readFileSync(bridgePath, "utf8");
  assert.equal(source.split(originToken).length, 2, `bridge.js must hold ${originToken} exactly once`);
  return source.replace(originToken, origin);
}

export async function startBridgeBed() {
  const market = await startMarketServer({ host: "127.0.0.1", port: 0 });
  let browser;
  try {
    browser = await launchChromium();
  } catch (error) {
    await market.close();
    throw error;
  }

  return {
    market,
    // A fresh browser context per page, so no state of one test reaches another.
    async openPage(path, { bridgeOrigin = market.origin, pageOrigin = market.origin, bridge = true } = {}) {
      const context = await browser.newContext({ ignoreHTTPSErrors: true });
      await context.addInitScript({ path: fakeShellPath });
      if (bridge) await context.addInitScript({ content: bridgeSource(bridgeOrigin) });
      const page = await context.newPage();
      page.on("close", () => context.close().catch(() => {}));
      if (path !== undefined) await page.goto(pageOrigin + path);
      return page;
    },
    async close() {
      await browser.close();
      await market.close();
    },
  };
}

// What the bridge left in a frame: its globals and the page events it dispatched there.
export function installState(frame) {
  return frame.evaluate(() => ({
    kivoNative: typeof window.kivoNative,
    desktopEvent: typeof window.__kivoDesktopEvent,
    ready: window.__fakeShell.events.filter((event) => event.type === "kivo-native-ready").length,
  }));
}

export const installed = { kivoNative: "object", desktopEvent: "function", ready: 1 };
export const notInstalled = { kivoNative: "undefined", desktopEvent: "undefined", ready: 0 };
