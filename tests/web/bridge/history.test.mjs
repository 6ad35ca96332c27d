// Same-document address changes: the history hooks and "popstate" tell the native side with
// kivo_navigate, which is never counted, never refused locally and whose outcome is ignored.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startBridgeBed } from "./harness.mjs";

describe("history hooks", { timeout: 180_000 }, () => {
  let bed;
  before(async () => {
    bed = await startBridgeBed();
  });
  after(() => bed?.close());

  const navigations = (page) =>
    page.evaluate(() => window.__fakeShell.calls.filter((call) => call.json === '{"method":"kivo_navigate","params":[]}').length);

  test("pushState and replaceState send kivo_navigate only when the address changes", async () => {
    const page = await bed.openPage("/market");
    const steps = [
      ["pushState", "/market", 0],
      ["replaceState", "", 0], // an empty URL stays on the same address
      ["pushState", "/market/docs", 1],
      ["replaceState", "/market/docs", 0],
      ["replaceState", "/market/docs#faq", 1],
      ["pushState", "/elsewhere", 1], // leaving the allowed addresses is reported too
      ["pushState", "/elsewhere", 0],
    ];
    for (const [method, url, expected] of steps) {
      const before = await navigations(page);
      await page.evaluate(([method, url]) => history[method]({ step: url }, "", url), [method, url]);
      assert.equal((await navigations(page)) - before, expected, `${method}(${JSON.stringify(url)})`);
    }
    // The replaced functions still do their work.
    assert.deepEqual(await page.evaluate(() => [location.pathname, history.state]), ["/elsewhere", { step: "/elsewhere" }]);
    await page.close();
  });

  test("a pushState the browser refuses throws as before and sends nothing", async () => {
    const page = await bed.openPage("/market");
    const thrown = await page.evaluate(() => {
      try {
        history.pushState(null, "", "https://example.invalid/market");
        return null;
      } catch (error) {
        return error.name;
      }
    });
    assert.equal(thrown, "SecurityError");
    assert.equal(await navigations(page), 0);
    await page.close();
  });

  test("every popstate sends kivo_navigate, without comparing addresses", async () => {
    const page = await bed.openPage("/market");
    await page.evaluate(async () => {
      history.pushState(null, "", "/market/docs");
      const popped = new Promise((resolve) => window.addEventListener("popstate", resolve, { once: true }));
      history.back();
      await popped;
      window.dispatchEvent(new PopStateEvent("popstate"));
      window.dispatchEvent(new PopStateEvent("popstate"));
    });
    assert.equal(await navigations(page), 4); // one pushState, one back, two more events
    await page.close();
  });

  test("failures of kivo_navigate are swallowed and count against no limit", async () => {
    const page = await bed.openPage("/market");
    const outcome = await page.evaluate(async () => {
      const shell = window.__fakeShell;
      shell.answers.set("kivo_navigate", { error: { code: 4001, message: "Wallet request cancelled." } });
      shell.answers.set("eth_requestAccounts", { hold: true });
      for (let i = 0; i < 32; i += 1) window.kivoNative.provider.request({ method: "eth_requestAccounts" });
      for (let i = 0; i < 40; i += 1) history.pushState(null, "", `/market/packs/pack-${i}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
      return { unhandled: shell.unhandled, calls: shell.calls.length };
    });
    assert.deepEqual(outcome, { unhandled: [], calls: 72 });
    await page.close();
  });
});
