// The whole program killed (SIGKILL) at random points of a send from the demo market, started again
// as the same user and sent the same request until it is answered: the chain ends up with one
// transaction per request, no request reaches it as two different transactions, and the recovery
// record reads back whole. bench/wallet/crash_program.mjs runs the same driver for 1,000 kills.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { buildDir, programPath } from "./lib/program.mjs";
import { runProgramCrashes } from "./lib/program_crashes.mjs";

const walletScript = path.join(buildDir, "web/dist/wallet.js");
const skip = !fs.existsSync(programPath) ? `the desktop program is not built (${programPath})`
    : !fs.readFileSync(walletScript, "utf8").includes("kivo_transactionSaved") ? "this build's wallet page does not send"
    : false;

test("sends of a program killed at random points are settled once each", { skip, timeout: 600_000 }, async () => {
  const outcome = await runProgramCrashes({ kills: 4, killsPerRequest: 2 });
  assert.deepEqual(outcome.problems, []);
  assert.ok(outcome.answers.length >= 2);
  // A new life after each kill, and one more unless the last kill ended the run's last life.
  assert.equal(outcome.lives, 4 + (outcome.lastLifeKilled ? 0 : 1));
});
