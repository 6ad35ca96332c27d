// Wallet requests of the market page that the program answers after more than ten idle seconds (a
// review read for a while, then approved; a profile sheet left open, then closed with Escape), in
// the optimised build: the sanitizer build's timing hid the crash these once caused. A crash fails
// the round that saw it with the program's backtraces. bench/wallet/idle_replies_soak.mjs runs
// the same rounds for longer.
import fs from "node:fs";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { runPattern, startIdleReplyBed } from "./lib/idle_replies.mjs";
import { buildFiles } from "./lib/program.mjs";

const optimisedBuild = fileURLToPath(new URL("../../build/demo", import.meta.url));
const { programPath } = buildFiles(optimisedBuild);
const skip = !fs.existsSync(programPath) ? `the optimised build is not built (${programPath})` : false;
// That crash came in a program's second or third round or not at all (a program that lived through
// its fourth went on for a dozen more rounds), so a few short lives of the program find it more
// often than one long one: with the fault put back, three lives of three rounds failed four runs in
// six, one life of four rounds two in six.
const programs = 3;
const rounds = 3;

describe("answers given after the program was idle for more than ten seconds", { skip, timeout: 1_200_000 }, () => {
  let bed;

  before(async () => {
    bed = await startIdleReplyBed(optimisedBuild);
  });

  after(async () => {
    await bed?.stop();
  });

  for (let program = 1; program <= programs; program++) {
    if (program > 1) {
      test(`program ${program - 1} ends without a crash, and program ${program} starts`, async () => {
        try {
          await bed.session.stop();
        } finally {
          await bed.restartProgram();
        }
      });
    }
    for (let round = 1; round <= rounds; round++) {
      test(`program ${program}, round ${round}: a send approved and a profile sheet closed, each after the idle time`, async () => {
        await runPattern(bed, "send");
        await runPattern(bed, "profile");
      });
    }
  }
});
