// The walk that the desktop tests run against the real program, here against the fake shell: it
// shows that the probes, the report channel and the bundled client libraries work, so a failure of
// the desktop walk points at the program.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { bridgeScenario, planBridgeScenario, reportOutcomes } from "../../fixtures/market/bridge-scenario.mjs";
import { startBridgeBed } from "./harness.mjs";

describe("demo market walk", { timeout: 180_000 }, () => {
  let bed;
  before(async () => {
    bed = await startBridgeBed();
  });
  after(() => bed?.close());

  test("every page of the walk reports what the bridge and the native answers give", async () => {
    planBridgeScenario(bed.market);
    const page = await bed.openPage("/market");
    for (const [path, { expected }] of Object.entries(bridgeScenario)) {
      const report = await bed.market.waitForReport(path, 30000);
      assert.deepEqual(reportOutcomes(report), expected, path);
    }
    await page.close();
  });
});
