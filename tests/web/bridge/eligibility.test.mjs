// Where the bridge installs itself: only in the top window of an allowed market address on the exact
// market origin, and only in documents that carry the market's two meta elements.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { bridgeSource, installState, installed, notInstalled, startBridgeBed } from "./harness.mjs";

const digits78 = "1" + "0".repeat(77);

describe("bridge eligibility", { timeout: 180_000 }, () => {
  let bed;
  before(async () => {
    bed = await startBridgeBed();
  });
  after(() => bed?.close());

  test("addresses: the market path pattern and '.'/'..' parts, plain and percent-encoded", async () => {
    const cases = [
      ["/market", true],
      ["/market2", true],
      ["/kivostall2", true],
      ["/market/", true], // eligible here; the native rule refuses it
      ["/market/docs", true],
      ["/market/delete-account/", true],
      ["/market2/u/name_1@x", true],
      ["/kivostall2/packs/pack-01", true],
      ["/market/card/set-1/10", true],
      [`/market/card/set-1/${digits78}`, true],
      ["/market?tab=rules#top", true],
      ["/market?next=a.b/..c", true], // dots inside a part are not a "." or ".." part
      ["/market?q=%252e%252e", true], // decoded once only: "%2e%2e" is no dot part
      ["/Market", false],
      ["/marketplace", false],
      ["/market/Docs", false],
      ["/market//docs", false],
      ["/market/docs/more", false],
      ["/market/u/", false],
      ["/market/packs/Pack", false],
      ["/market/card/set-1/0", false],
      ["/market/card/set-1/012", false],
      [`/market/card/set-1/${digits78}0`, false], // 79 digits
      ["/elsewhere", false],
      ["/market?/../x", false],
      ["/market?.", false],
      ["/market#..", false],
      ["/market?%2e%2e", false],
      ["/market#/%2E/", false],
      ["/market?a/%2E%2e/b", false],
      ["/market?q=%zz", false], // a malformed escape cannot be decoded
      ["/market?q=%E0%A4%A", false],
    ];
    const page = await bed.openPage();
    const wrong = [];
    for (const [path, eligible] of cases) {
      await page.goto(bed.market.url(path));
      const state = await installState(page);
      const expected = eligible ? installed : notInstalled;
      if (JSON.stringify(state) !== JSON.stringify(expected)) wrong.push({ path, eligible, state });
    }
    assert.deepEqual(wrong, []);
  });

  test("the origin must equal the compiled market origin exactly", async () => {
    const { port } = bed.market;
    for (const [bridgeOrigin, pageOrigin] of [
      [`https://127.0.0.1:${port}`, `https://localhost:${port}`],
      ["https://127.0.0.1", `https://127.0.0.1:${port}`],
      [`https://127.0.0.1:${port}/`, `https://127.0.0.1:${port}`],
    ]) {
      const page = await bed.openPage("/market", { bridgeOrigin, pageOrigin });
      assert.deepEqual(await installState(page), notInstalled, `${pageOrigin} against ${bridgeOrigin}`);
      await page.close();
    }
  });

  test("a frame of the market page gets nothing, not even the event function", async () => {
    const page = await bed.openPage("/market?fixture=frame");
    const frame = page.frame({ url: /\/market\/docs\?fixture=framed$/ });
    assert.ok(frame, "the frame loaded");
    assert.deepEqual(await installState(page), installed);
    assert.deepEqual(await installState(frame), notInstalled);
    await page.close();
  });

  test("meta elements: both needed with exact contents, the first of each name counts", async () => {
    const page = await bed.openPage();
    for (const [fixture, expected] of [
      ["no-meta", notInstalled],
      ["product-only", notInstalled],
      ["policy-only", notInstalled],
      ["policy-3", notInstalled],
      ["product-first-wrong", notInstalled],
      ["product-second-wrong", installed],
    ]) {
      await page.goto(bed.market.url(`/market?fixture=${fixture}`));
      assert.deepEqual(await installState(page), expected, fixture);
    }
    await page.close();
  });

  test("a page that leaves the allowed addresses while loading is not installed", async () => {
    const page = await bed.openPage("/market?fixture=leaves-while-loading");
    assert.equal(new URL(page.url()).pathname, "/elsewhere");
    assert.deepEqual(await installState(page), notInstalled);
    await page.close();
  });

  test("run after the document has loaded, the bridge installs at once", async () => {
    const page = await bed.openPage("/market", { bridge: false });
    assert.deepEqual(await installState(page), notInstalled);
    await page.addScriptTag({ content: bridgeSource(bed.market.origin) });
    assert.deepEqual(await installState(page), installed);
    await page.close();
  });
});
