// The market page bridge in the real program: the program opens the demo market on the test
// profile's market origin (https://127.0.0.10, port 443) and the page probes report what the page
// saw. Only locally answered methods are used, so no wallet page has to answer.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { bridgeScenario, planBridgeScenario, reportOutcomes } from "../fixtures/market/bridge-scenario.mjs";
import { startMarketServer } from "../fixtures/market/server.mjs";
import { makeUser, startProgram } from "./lib/program.mjs";

const build = process.env.KIVO_BUILD;
const program = build ? join(build, "src/main/kivostall-desktop") : null;
const skip = program && existsSync(program) ? false : `the desktop program is not built (${program ?? "KIVO_BUILD is not set"})`;

test("market page bridge in the program: kivoNative only on allowed pages with the meta elements, in no frame; native answers reach the page", { skip }, async () => {
  // The test-profile program trusts the build folder's fixture certificate.
  const keys = join(build, "test-keys");
  const market = await startMarketServer({
    host: "127.0.0.10",
    port: 443,
    tls: { certPath: join(keys, "tls.crt"), keyPath: join(keys, "tls.key") },
  });
  // A user of its own, so this program is a first instance whatever else runs.
  const user = makeUser();
  let running;
  try {
    planBridgeScenario(market);
    running = startProgram(user);
    for (const [path, { expected }] of Object.entries(bridgeScenario)) {
      let report;
      try {
        report = await market.waitForReport(path, 120_000);
      } catch (error) {
        assert.fail(`${error.message}; the program wrote:\n${running.stderr()}`);
      }
      assert.deepEqual(reportOutcomes(report), expected, path);
    }
    assert.equal(running.child.exitCode, null, "the program is still running");
  } finally {
    await running?.stop();
    await market.close();
    user.remove();
  }
});
