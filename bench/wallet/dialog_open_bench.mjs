// Time from a market page request that opens a wallet dialog to the dialog's first frame in the
// real program, against the floor of the same page's natively answered round trip (eth_chainId),
// interleaved in one run. Run under a test session with a test-profile build:
//   KIVO_BUILD=build/dev scripts/lib/with-session node bench/wallet/dialog_open_bench.mjs [opens]
// The dialog is the wallet dialog ("kivo_openWallet" on an empty wallet); its first frame is the
// first animation frame of the popover page after the pane's title was written.
import path from "node:path";

import { startMarketServer } from "../../tests/fixtures/market/server.mjs";
import { buildDir, makeUser } from "../../tests/desktop/lib/program.mjs";
import { startDrivenProgram } from "../../tests/desktop/lib/webdriver.mjs";

const opens = Number(process.argv[2] ?? 40);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const watchFirstFrames = `
  const title = document.getElementById("title");
  window.__frames = [];
  new MutationObserver(() => {
    if (title.textContent === "") return;
    const written = performance.timeOrigin + performance.now();
    requestAnimationFrame(() => window.__frames.push({ written, frame: performance.timeOrigin + performance.now() }));
  }).observe(title, { childList: true, characterData: true, subtree: true });`;

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
}

const keys = path.join(buildDir, "test-keys");
const market = await startMarketServer({
  tls: { certPath: path.join(keys, "tls.crt"), keyPath: path.join(keys, "tls.key") },
});
const user = makeUser();
const session = await startDrivenProgram(user);
const inMarket = async (script) => {
  await session.switchTo("market");
  return session.run(script);
};
try {
  await session.switchTo("market");
  await session.driver.wait(() => session.run("return typeof window.kivoNative === 'object';"), 20_000);
  // The popover exists from the first forwarded request on.
  await inMarket("return kivoNative.provider.request({ method: 'eth_accounts' });");
  await session.switchTo("wallet");
  await session.run(watchFirstFrames);
  const openTimes = [];
  const writtenTimes = [];
  const floorTimes = [];
  for (let i = 0; i < opens; i += 1) {
    floorTimes.push(await inMarket(`
      const start = performance.now();
      return kivoNative.provider.request({ method: "eth_chainId" }).then(() => performance.now() - start);`));
    const asked = await inMarket(`
      window.__open = kivoNative.openWallet().catch(() => null);
      return performance.timeOrigin + performance.now();`);
    await session.switchTo("wallet");
    let frame;
    for (let waited = 0; frame == null && waited < 20_000; waited += 5) {
      frame = await session.run("return window.__frames.shift() ?? null;");
      if (frame == null) await sleep(5);
    }
    if (frame == null) throw new Error("the dialog did not show");
    openTimes.push(frame.frame - asked);
    writtenTimes.push(frame.written - asked);
    await session.run('document.getElementById("close").click();');
    await inMarket("return window.__open;");
  }
  const median = quantile(openTimes, 0.5);
  const floorMedian = quantile(floorTimes, 0.5);
  console.log(JSON.stringify({
    opens,
    dialogFirstFrameMs: { median, p99: quantile(openTimes, 0.99) },
    paneWrittenMs: { median: quantile(writtenTimes, 0.5), p99: quantile(writtenTimes, 0.99) },
    nativeRoundTripMs: { median: floorMedian, p99: quantile(floorTimes, 0.99) },
    ratioOfMedians: median / floorMedian,
    goalMedianMs: 100,
  }, null, 2));
} catch (error) {
  console.error(error);
  process.exitCode = 1;
} finally {
  await session.stop();
  await market.close();
  user.remove();
}
