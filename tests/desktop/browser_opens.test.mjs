// The real program of the build under test (KIVO_BUILD, test profile) against a market page that
// opens the default browser on a new address again and again, slower than the burst of a few
// opens that the pace allows at once: over a minute it gets the minute's share of tabs and no more.
// The test build's opener records the addresses it was asked to open instead of opening them.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { startMarketFixture } from "./lib/market_fixture.mjs";
import { buildDir, makeUser, openerCalls, startProgram } from "./lib/program.mjs";

const foreign = "https://127.0.0.15";
// At most this many browser opens in any minute.
const minuteShare = 20;

describe("a market page opening the browser over a minute", { timeout: 600_000 }, () => {
  let fixture;
  let user;
  let program;

  before(async () => {
    fixture = await startMarketFixture(buildDir);
    user = makeUser();
    program = startProgram(user);
    await fixture.waitFor((report) => report.type === "loaded", 60_000);
  });

  after(async () => {
    await program?.stop();
    await fixture?.stop();
    user?.remove();
  });

  test("100 distinct window.open calls spread over the minute open the minute's share", async (t) => {
    // One call every 590 ms, each on its own deadline so a slow timer does not push the later ones
    // back, and none later than 59 s after the first: all of them fall within one minute.
    const outcome = await fixture.run(`
      const started = performance.now();
      const answers = new Set();
      let calls = 0;
      for (let tab = 0; tab < 100; tab++) {
        const due = started + tab * 590;
        await new Promise((resolve) => setTimeout(resolve, Math.max(0, due - performance.now())));
        if (performance.now() - started > 59_000) break;
        answers.add(window.open("${foreign}/tab-" + tab));
        calls++;
      }
      // The last opens reach the program a moment after their calls.
      await new Promise((resolve) => setTimeout(resolve, 1500));
      return { calls, answers: [...answers], href: location.href };`, 120_000);
    assert.deepEqual(outcome.value.answers, [null]);
    assert.equal(outcome.value.href, "https://127.0.0.10/market");
    const { calls } = outcome.value;
    const opened = openerCalls(user);
    t.diagnostic(`${calls} calls over the minute opened ${opened.length} tabs`);
    assert.equal(opened.length, Math.min(minuteShare, calls), opened.join("\n"));
    assert.equal(new Set(opened).size, opened.length);
    assert.ok(opened.every((address) => /^https:\/\/127\.0\.0\.15\/tab-\d+$/.test(address)), opened.join("\n"));
  });
});
