// The real program of the build under test driven through WebDriver: the market page read, clicked
// and scripted in the market web view, the wallet popover reached by its own window handle, and no
// process left behind when the session ends.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { marketOrigin, startMarketFixture } from "./lib/market_fixture.mjs";
import { buildDir, makeUser, openerCalls } from "./lib/program.mjs";
import { startDrivenProgram } from "./lib/webdriver.mjs";

const artifacts = path.resolve("test-artifacts");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe("the program under WebDriver", () => {
  let fixture;
  let user;
  let session;

  before(async () => {
    fs.mkdirSync(artifacts, { recursive: true });
    fixture = await startMarketFixture(buildDir);
    user = makeUser();
    session = await startDrivenProgram(user);
  });

  after(async () => {
    await session?.stop();
    await fixture?.stop();
    user?.remove();
  });

  test("reads the market page's content in the market web view", async () => {
    await session.switchTo("market");
    assert.equal(await session.driver.getCurrentUrl(), `${marketOrigin}/market`);
    const heading = await session.find("//main/h1");
    assert.equal(await heading.getText(), "Market fixture");
    const links = await session.driver.findElements({ xpath: "//main/a" });
    assert.deepEqual(await Promise.all(links.map((link) => link.getAttribute("id"))),
                     ["elsewhere", "plain-http", "refused-path", "with-user", "new-window"]);
    assert.deepEqual(await session.run("return [document.title, typeof window.__kivoShell];"),
                     ["kivo.stall market fixture", "object"]);
    const shot = path.join(artifacts, "webdriver-market.png");
    await session.screenshot(shot);
    assert.deepEqual([...fs.readFileSync(shot).subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
  });

  test("a click in the market page reaches the page's own hooks", async () => {
    await session.switchTo("market");
    await session.click('//a[@id="elsewhere"]');
    for (let waited = 0; openerCalls(user).length === 0 && waited < 10_000; waited += 100)
      await sleep(100);
    assert.deepEqual(openerCalls(user), ["https://127.0.0.15/elsewhere?from=market"]);
    assert.equal(await session.driver.getCurrentUrl(), `${marketOrigin}/market`);
  });

  test("typed keys reach the focused element of the market page", async () => {
    await session.switchTo("market");
    await session.run(`
      const field = document.createElement("input");
      field.id = "typed";
      document.querySelector("main").append(field);`);
    await session.type('//input[@id="typed"]', "pack 42");
    assert.equal(await session.run('return document.getElementById("typed").value;'), "pack 42");
  });

  test("the wallet popover is a window handle of its own beside the market", async () => {
    await session.switchTo("market");
    // A forwarded request lays the wallet popover over the market.
    await session.run(
        '__kivoShell.invoke("wallet_request", { method: "eth_accounts", params: [] }).catch(() => {});');
    const wallet = await session.switchTo("wallet");
    assert.match(await session.driver.getCurrentUrl(), /^kivo:\/\/localhost\/wallet\.html/);
    const market = await session.switchTo("market");
    assert.notEqual(wallet, market);
    assert.equal(await (await session.find("//main/h1")).getText(), "Market fixture");
  });

  test("ending the session ends the program", async () => {
    assert.ok(session.isRunning());
    await session.stop();
    assert.equal(session.isRunning(), false);
  });
});
