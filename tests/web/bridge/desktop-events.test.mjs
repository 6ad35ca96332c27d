// Desktop events from the native side: the listener table, the member `visible` and the page event
// "kivo-native-visibility".
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startBridgeBed } from "./harness.mjs";

describe("desktop events", { timeout: 180_000 }, () => {
  let bed;
  before(async () => {
    bed = await startBridgeBed();
  });
  after(() => bed?.close());

  test("visibilityChanged: a boolean sets `visible` and fires the page event; any value reaches listeners", async () => {
    const page = await bed.openPage("/market");
    const outcome = await page.evaluate(() => {
      const seen = [];
      window.kivoNative.provider.on("visibilityChanged", (value) => seen.push([value, window.kivoNative.visible]));
      const emit = (value) => window.__kivoDesktopEvent({ name: "visibilityChanged", value });
      emit(false);
      emit("true");
      emit(null);
      emit(true);
      return { seen, events: window.__fakeShell.events };
    });
    assert.deepEqual(outcome.seen, [
      [false, false],
      ["true", false],
      [null, false],
      [true, true],
    ]);
    assert.deepEqual(outcome.events, [
      { type: "kivo-native-ready", plain: true, visible: true },
      { type: "kivo-native-visibility", plain: true, visible: false },
      { type: "kivo-native-visibility", plain: true, visible: true },
    ]);
    await page.close();
  });

  test("listeners: order of addition, held once, removable, chainable; a throwing one ends the dispatch", async () => {
    const page = await bed.openPage("/market");
    const outcome = await page.evaluate(() => {
      const { provider } = window.kivoNative;
      const seen = [];
      const first = (value) => seen.push(["first", value]);
      const second = (value) => seen.push(["second", value]);
      const third = (value) => seen.push(["third", value]);
      const chained = provider.on("accountsChanged", first).on("accountsChanged", second).on("accountsChanged", first);
      provider.on("accountsChanged", third).removeListener("accountsChanged", second);
      provider.on("other", () => seen.push(["other"]));
      window.__kivoDesktopEvent({ name: "accountsChanged", value: ["0xAbC"] });

      provider.removeListener("accountsChanged", third).removeListener("nothing", third);
      provider.on("accountsChanged", () => {
        throw new Error("listener failed");
      });
      provider.on("accountsChanged", third);
      let thrown = null;
      try {
        window.__kivoDesktopEvent({ name: "accountsChanged", value: [] });
      } catch (error) {
        thrown = error.message;
      }
      return { chained: chained === provider, seen, thrown };
    });
    assert.deepEqual(outcome, {
      chained: true,
      seen: [
        ["first", ["0xAbC"]],
        ["third", ["0xAbC"]],
        ["first", []],
      ],
      thrown: "listener failed",
    });
    await page.close();
  });

  test("events are ignored while the page is not on an eligible address", async () => {
    const page = await bed.openPage("/market");
    const outcome = await page.evaluate(() => {
      const seen = [];
      window.kivoNative.provider.on("visibilityChanged", (value) => seen.push(value));
      history.pushState(null, "", "/market/card/set-1/0");
      window.__kivoDesktopEvent({ name: "visibilityChanged", value: false });
      const away = { seen: [...seen], visible: window.kivoNative.visible };
      history.back();
      return new Promise((resolve) =>
        window.addEventListener("popstate", () => {
          window.__kivoDesktopEvent({ name: "visibilityChanged", value: false });
          resolve({ away, back: { seen, visible: window.kivoNative.visible } });
        }),
      );
    });
    assert.deepEqual(outcome, {
      away: { seen: [], visible: true },
      back: { seen: [false], visible: false },
    });
    await page.close();
  });
});
