// Wallet requests of the market page that the program answers after more than ten idle seconds (a
// review read for a while, then approved; a profile sheet left open, then closed with Escape), in
// the optimised build: the sanitizer build's timing hid the crash these once caused. A crash fails
// the round that saw it with the program's backtraces. bench/wallet/idle_replies_soak.mjs runs
// the same rounds for longer.
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { runPattern, startIdleReplyBed } from "./lib/idle_replies.mjs";
import { buildFiles } from "./lib/program.mjs";

const optimisedBuild = fileURLToPath(new URL("../../build/demo", import.meta.url));
const { programPath } = buildFiles(optimisedBuild);
const skip = !fs.existsSync(programPath) ? `the optimised build is not built (${programPath})` : false;
const rounds = 4;

describe("answers given after the program was idle for more than ten seconds", { skip, timeout: 1_200_000 }, () => {
  let bed;

  before(async () => {
    bed = await startIdleReplyBed(optimisedBuild);
  });

  after(async () => {
    await bed?.stop();
  });

  for (let round = 1; round <= rounds; round++) {
    test(`round ${round}: a send approved and a profile sheet closed, each after the idle time`, async () => {
      await runPattern(bed, "send");
      await runPattern(bed, "profile");
    });
  }
});
