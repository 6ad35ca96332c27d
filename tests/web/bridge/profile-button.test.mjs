// The market's profile button opens the local wallet, except while it offers "Connect wallet".
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startBridgeBed } from "./harness.mjs";

describe("profile button", { timeout: 180_000 }, () => {
  let bed;
  before(async () => {
    bed = await startBridgeBed();
  });
  after(() => bed?.close());

  // What one click did: the page's own handlers that ran, whether its default action was prevented,
  // and the requests it sent.
  async function click(page, selector) {
    await page.evaluate(() => {
      window.pageClicks.length = 0;
      window.__fakeShell.calls.length = 0;
    });
    await page.click(selector);
    return page.evaluate(() => ({
      pageClicks: [...window.pageClicks],
      prevented: window.lastClick.defaultPrevented,
      sent: window.__fakeShell.calls.map((call) => call.json),
    }));
  }

  const opened = { pageClicks: [], prevented: true, sent: ['{"method":"kivo_openWallet","params":[]}'] };
  const passed = (...pageClicks) => ({ pageClicks, prevented: false, sent: [] });

  test("which clicks open the local wallet and which reach the page", async () => {
    const page = await bed.openPage("/market?fixture=profile");
    for (const [selector, expected] of [
      ["#profile", opened],
      ["#profile-name", opened], // an element inside the button
      ["#bare-icon", opened], // no aria-label at all
      ["#connect", passed("connect")],
      ["#not-a-button", passed("not-a-button")],
      ["#other", passed("other")],
    ]) {
      assert.deepEqual(await click(page, selector), expected, selector);
    }
    // The rule reads the label at the time of the click, as the market changes it after connecting.
    await page.evaluate(() => document.getElementById("connect").setAttribute("aria-label", "0xAbC profile"));
    assert.deepEqual(await click(page, "#connect"), opened);
    await page.close();
  });

  test("a failing openWallet is swallowed", async () => {
    const page = await bed.openPage("/market?fixture=profile");
    await page.evaluate(() =>
      window.__fakeShell.answers.set("kivo_openWallet", { error: { code: 4001, message: "Wallet request cancelled." } }),
    );
    assert.deepEqual(await click(page, "#profile"), opened);
    await page.waitForTimeout(50);
    assert.deepEqual(await page.evaluate(() => window.__fakeShell.unhandled), []);
    await page.close();
  });
});
