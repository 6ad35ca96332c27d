// The real program of the build under test driven through WebDriver on the demo market: the market
// page read, clicked, typed into and scripted in the market web view, the wallet popover reached by
// its own window handle, and no process left behind when the session ends.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startMarketServer } from "../fixtures/market/server.mjs";
import { fixtureTls, makeUser } from "./lib/program.mjs";
import { startDrivenProgram } from "./lib/webdriver.mjs";

const artifacts = path.resolve("test-artifacts");
const marketOrigin = "https://127.0.0.10";

describe("the program under WebDriver", () => {
  let fixture;
  let user;
  let session;

  before(async () => {
    fs.mkdirSync(artifacts, { recursive: true });
    fixture = await startMarketServer({ tls: fixtureTls });
    user = makeUser();
    session = await startDrivenProgram(user);
  });

  after(async () => {
    await session?.stop();
    await fixture?.close();
    user?.remove();
  });

  test("reads the demo market page's content in the market web view", async () => {
    await session.switchTo("market");
    assert.equal(await session.driver.getCurrentUrl(), `${marketOrigin}/market`);
    assert.equal(await (await session.find("//h1")).getText(), "kivo.stall demo market");
    const links = await session.driver.findElements({ xpath: "//nav//a" });
    assert.deepEqual(await Promise.all(links.map((link) => link.getText())), [
      "Inventory", "A pack", "A card", "Profile button", "A frame",
      "A page without the market's meta elements",
    ]);
    // The market page carries the bridge the program injected.
    assert.deepEqual(await session.run("return [document.title, window.kivoNative?.version];"),
                     ["kivo.stall demo market", 1]);
    const shot = path.join(artifacts, "webdriver-market.png");
    await session.screenshot(shot);
    assert.deepEqual([...fs.readFileSync(shot).subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
  });

  test("typed keys reach the focused element of the market page", async () => {
    await session.switchTo("market");
    await session.run(`
      const field = document.createElement("input");
      field.id = "typed";
      document.body.append(field);`);
    await session.type('//input[@id="typed"]', "pack 42");
    assert.equal(await session.run('return document.getElementById("typed").value;'), "pack 42");
  });

  test("a click on a market link navigates the market web view", async () => {
    await session.switchTo("market");
    await session.click('//a[text()="Inventory"]');
    await session.driver.wait(async () =>
        (await session.driver.getCurrentUrl()) === `${marketOrigin}/market/inventory`, 10_000);
    assert.equal(await (await session.find("//h1")).getText(), "kivo.stall demo market");
  });

  test("the wallet popover is a window handle of its own beside the market", async () => {
    await session.switchTo("market");
    // A forwarded request lays the wallet popover over the market.
    await session.run('kivoNative.provider.request({ method: "eth_accounts" }).catch(() => {});');
    const wallet = await session.switchTo("wallet");
    assert.match(await session.driver.getCurrentUrl(), /^kivo:\/\/localhost\/wallet\.html/);
    const market = await session.switchTo("market");
    assert.notEqual(wallet, market);
    assert.equal(await (await session.find("//h1")).getText(), "kivo.stall demo market");
  });

  test("ending the session ends the program", async () => {
    assert.ok(session.isRunning());
    await session.stop();
    assert.equal(session.isRunning(), false);
  });
});
