// The frame sampler in Chromium: what it sends, and its arithmetic over frame intervals.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startSamplerBed } from "./sampler-bed.mjs";

const blank = { frames: 0, median: 0, p95: 0 };

describe("frame sampler", { timeout: 120_000 }, () => {
  let bed;
  before(async () => {
    bed = await startSamplerBed();
  });
  after(() => bed?.close());

  test("sends nothing until the bridge is ready, then a ready sample", async () => {
    const page = await bed.openPage();
    assert.deepEqual(await page.samples(), []);
    await page.run(() => {
      window.__frames.setNow(250.5);
      window.dispatchEvent(new Event("kivo-native-ready"));
      window.dispatchEvent(new Event("kivo-native-ready"));
    });
    assert.deepEqual(await page.samples(), [
      { kind: "ready", elapsed: 250.5, ...blank, bridge: true, visible: true },
    ]);
    await page.close();
  });

  test("visible intervals of 16, 17, 15 and 33 ms give n 4, median 17 and p95 33", async () => {
    const page = await bed.openPage();
    await page.run(() => {
      window.dispatchEvent(new Event("kivo-native-ready"));
      for (const time of [9951, 9967, 9984, 9999]) window.__frames.fire(time);
    });
    assert.equal((await page.samples()).length, 1, "still measuring before 10,000 ms");
    await page.run(() => window.__frames.fire(10032));
    const samples = await page.samples();
    assert.deepEqual(samples.at(-1), {
      kind: "frames",
      elapsed: 10032,
      frames: 4,
      median: 17,
      p95: 33,
      bridge: true,
      visible: true,
    });
    assert.equal(await page.run(() => window.__frames.pending()), 0, "no frame is requested after the summary");
    await page.close();
  });

  for (const [hiddenBy, hide] of [
    ["the bridge", () => (window.kivoNative.visible = false)],
    ["the document", () => Object.defineProperty(document, "hidden", { get: () => true })],
  ]) {
    test(`a page hidden by ${hiddenBy} for the whole span sends frames with 0, 0 and 0`, async () => {
      const page = await bed.openPage();
      await page.run(hide);
      await page.run(() => {
        window.dispatchEvent(new Event("kivo-native-ready"));
        for (let time = 16; time < 10000; time += 16) window.__frames.fire(time);
      });
      assert.equal((await page.samples()).length, 1);
      await page.run(() => window.__frames.fire(10001));
      assert.deepEqual((await page.samples()).map(({ kind, frames, median, p95, visible }) => [kind, frames, median, p95, visible]), [
        ["ready", 0, 0, 0, false],
        ["frames", 0, 0, 0, false],
      ]);
      await page.close();
    });
  }

  test("a visibility event clears the last frame, so the next frame adds no interval", async () => {
    const page = await bed.openPage();
    await page.run(() => {
      window.dispatchEvent(new Event("kivo-native-ready"));
      window.__frames.fire(9900);
      window.__frames.fire(9916);
      window.kivoNative.visible = false;
      window.dispatchEvent(new Event("kivo-native-visibility"));
      window.kivoNative.visible = true;
      window.dispatchEvent(new Event("kivo-native-visibility"));
      window.__frames.fire(9932);
      window.__frames.fire(9948);
      window.__frames.fire(10000);
    });
    const samples = await page.samples();
    assert.deepEqual(
      samples.map(({ kind, visible }) => [kind, visible]),
      [
        ["ready", true],
        ["visibility", false],
        ["visibility", true],
        ["frames", true],
      ],
    );
    assert.deepEqual([samples[3].frames, samples[3].median, samples[3].p95], [3, 16, 52]);
    await page.close();
  });

  test("a frame while hidden breaks the run of intervals", async () => {
    const page = await bed.openPage();
    await page.run(() => {
      window.dispatchEvent(new Event("kivo-native-ready"));
      window.__frames.fire(9800);
      window.__frames.fire(9820);
      window.kivoNative.visible = false;
      window.__frames.fire(9900);
      window.kivoNative.visible = true;
      window.__frames.fire(9990);
      window.__frames.fire(10010);
    });
    const frames = (await page.samples()).at(-1);
    assert.deepEqual([frames.kind, frames.frames, frames.median, frames.p95], ["frames", 2, 20, 20]);
    await page.close();
  });

  test("without the bridge object the page counts as visible and reports bridge false", async () => {
    const page = await bed.openPage({ bridge: false });
    await page.run(() => window.dispatchEvent(new Event("kivo-native-ready")));
    const [ready] = await page.samples();
    assert.deepEqual([ready.bridge, ready.visible], [false, true]);
    await page.close();
  });

  test("swallows refusals and a missing bridge; does nothing inside a frame", async () => {
    const page = await bed.openPage();
    await page.run(() => {
      window.__invokeOutcome = "reject";
      window.dispatchEvent(new Event("kivo-native-ready"));
      window.__invokeOutcome = "throw";
      window.dispatchEvent(new Event("kivo-native-visibility"));
    });
    await page.page.waitForTimeout(50);
    assert.equal((await page.samples()).length, 2);
    assert.deepEqual(page.errors, []);
    await page.close();

    const framed = await bed.openPage({ frame: true });
    const inner = framed.page.frames().find((frame) => frame.url().endsWith("/frame.html"));
    await inner.evaluate(() => window.dispatchEvent(new Event("kivo-native-ready")));
    assert.deepEqual(await inner.evaluate(() => window.__invocations), []);
    await framed.close();
  });
});
