// The long run of tests/desktop/idle_replies.test.mjs: ITERATIONS rounds of a send approved and a
// profile sheet closed, each after more than ten idle seconds, in the real program of BUILD (the
// optimised build by default). A crash is counted and reported with its signal and backtraces, and
// the run goes on in a fresh program, as after any other failure of a round. Prints a line per
// round and the counts; ends with status 1 after any crash or failure.
//   scripts/lib/with-session node bench/wallet/idle_replies_soak.mjs [--iterations 40] [--build build/demo]
//                                                                   [--idle-ms 11000-14000]
import { parseArgs } from "node:util";

import { ProgramCrash } from "../../tests/desktop/lib/crashes.mjs";
import { defaultIdleMs, patternNames, runPattern, startIdleReplyBed } from "../../tests/desktop/lib/idle_replies.mjs";

const { values } = parseArgs({
  options: {
    iterations: { type: "string", default: "40" },
    build: { type: "string", default: "build/demo" },
    "idle-ms": { type: "string", default: defaultIdleMs.join("-") },
  },
});
const iterations = Number(values.iterations);
const idleMs = values["idle-ms"].split("-").map(Number);
if (!Number.isInteger(iterations) || iterations < 1 || idleMs.length !== 2 || idleMs.some((ms) => !(ms >= 0))) {
  process.stderr.write("usage: idle_replies_soak.mjs [--iterations N] [--build DIR] [--idle-ms MIN-MAX]\n");
  process.exit(2);
}

const say = (line) => process.stdout.write(`${line}\n`);
const bed = await startIdleReplyBed(values.build);
const crashes = [];
const failures = [];
let rounds = 0;
try {
  for (let iteration = 1; iteration <= iterations; iteration++) {
    try {
      for (const name of patternNames) await runPattern(bed, name, idleMs);
      rounds += 1;
      say(`iteration ${iteration}: ${patternNames.join(" and ")} answered`);
    } catch (error) {
      // The session's stop reports the crash again, or finds one that its commands missed.
      const stopped = await bed.session.stop().then(() => null, (found) => found);
      const crash = [error, stopped].find((found) => found instanceof ProgramCrash);
      if (crash) crashes.push({ iteration, signal: crash.signal });
      else failures.push({ iteration, message: error.message });
      say(`iteration ${iteration}: ${(crash ?? error).message}`);
      // A fresh program, as a user starts it again.
      await bed.restartProgram();
    }
  }
} finally {
  await bed.stop().catch(() => {});
}
const listed = (items, text) => items.map((item) => ` (iteration ${item.iteration}: ${text(item)})`).join("");
say(`build ${values.build}, idle ${idleMs.join("-")} ms: ${rounds} of ${iterations} iterations answered, ` +
    `${crashes.length} crashes${listed(crashes, (crash) => crash.signal)}, ` +
    `${failures.length} other failures${listed(failures, (failure) => failure.message)}`);
process.exitCode = crashes.length + failures.length === 0 ? 0 : 1;
