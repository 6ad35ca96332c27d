// Time from a market page request that opens a wallet dialog to the dialog's first frame in the
// real program, against the floor of the same page's natively answered round trip (eth_chainId),
// interleaved in one run. The dialog is the wallet dialog ("kivo_openWallet" on an empty wallet);
// its first frame is the popover page's first animation frame after the pane's title was written,
// and the time the pane was written is reported beside it. Drives the program with WebDriver, so
// it needs a test-profile build, run under a test session (scripts/lib/with-session).
import path from "node:path";
import { startMarketServer } from "../../tests/fixtures/market/server.mjs";
import { makeUser } from "../../tests/desktop/lib/program.mjs";
import { startDrivenProgram } from "../../tests/desktop/lib/webdriver.mjs";
import { percentile } from "../lib/stats.mjs";

const opens = 40;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const watchFirstFrames = `
  const title = document.getElementById("title");
  window.__frames = [];
  new MutationObserver(() => {
    if (title.textContent === "") return;
    const written = performance.timeOrigin + performance.now();
    requestAnimationFrame(() => window.__frames.push({ written, frame: performance.timeOrigin + performance.now() }));
  }).observe(title, { childList: true, characterData: true, subtree: true });`;

export async function measure({ buildDir }) {
  const keys = path.join(buildDir, "test-keys");
  const market = await startMarketServer({
    tls: { certPath: path.join(keys, "tls.crt"), keyPath: path.join(keys, "tls.key") },
  });
  const user = makeUser();
  let session;
  try {
    session = await startDrivenProgram(user);
    const inMarket = async (script) => {
      await session.switchTo("market");
      return session.run(script);
    };
    await session.switchTo("market");
    await session.driver.wait(() => session.run("return typeof window.kivoNative === 'object';"), 20_000);
    // The popover exists from the first forwarded request on.
    await inMarket("return kivoNative.provider.request({ method: 'eth_accounts' });");
    await session.switchTo("wallet");
    await session.run(watchFirstFrames);

    const figures = { frame: [], written: [], floor: [] };
    for (let i = 0; i < opens; i += 1) {
      figures.floor.push(await inMarket(`
        const start = performance.now();
        return kivoNative.provider.request({ method: "eth_chainId" }).then(() => performance.now() - start);`));
      const asked = await inMarket(`
        window.__open = kivoNative.openWallet().catch(() => null);
        return performance.timeOrigin + performance.now();`);
      await session.switchTo("wallet");
      let shown = null;
      for (let waited = 0; shown === null && waited < 20_000; waited += 5) {
        shown = await session.run("return window.__frames.shift() ?? null;");
        if (shown === null) await sleep(5);
      }
      if (shown === null) throw new Error("the wallet dialog did not show");
      figures.frame.push(shown.frame - asked);
      figures.written.push(shown.written - asked);
      await session.run('document.getElementById("close").click();');
      await inMarket("return window.__open;");
    }
    const floor = { name: "eth_chainId round trip", values: figures.floor };
    const p99 = (values) => [percentile(values, 0.99)];
    return [
      { name: "wallet dialog, request to first frame", unit: "ms", values: figures.frame, floor },
      { name: "wallet dialog, request to first frame, p99", unit: "ms", values: p99(figures.frame),
        floor: { ...floor, values: p99(figures.floor) } },
      { name: "wallet dialog, request to pane written", unit: "ms", values: figures.written, floor },
    ];
  } finally {
    await session?.stop();
    await market.close();
    user.remove();
  }
}
