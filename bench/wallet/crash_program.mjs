// The long crash run of the whole program: the real program (the build under test) killed with
// SIGKILL at random points of its sends from the demo market, 1,000 kills in all by default,
// against a fresh local chain (or fewer, when --minutes ends the run first). Prints a line per answered request, then the outcome, and ends with
// status 1 when the chain, the wire or the records show a fault (a request mined twice or not at
// all, two different transactions of one request, a torn record, a request left unanswered).
//   KIVO_BUILD=build/dev scripts/lib/with-session node bench/wallet/crash_program.mjs [--kills 1000] [--minutes M]
// It is an endurance run, not a timing: every kill costs a start of the program under WebDriver,
// some seconds each on a busy shared machine.
import { parseArgs } from "node:util";

import { runProgramCrashes } from "../../tests/desktop/lib/program_crashes.mjs";

const { values } = parseArgs({
  options: {
    kills: { type: "string", default: "1000" },
    "kills-per-request": { type: "string", default: "4" },
    minutes: { type: "string" },
  },
});

const outcome = await runProgramCrashes({
  kills: Number(values.kills),
  killsPerRequest: Number(values["kills-per-request"]),
  minutes: values.minutes === undefined ? Infinity : Number(values.minutes),
  log: (line) => process.stdout.write(`${line}\n`),
});
const seconds = (ms) => `${(ms / 1000).toFixed(1)} s`;
process.stdout.write(
  [
    `requests answered   ${outcome.answers.length}`,
    `program lives       ${outcome.lives}`,
    `kills               ${Object.entries(outcome.killed).map(([point, count]) => `${point} ${count}`).join(", ")}` +
      ` (${outcome.pendingKills} of the afterChain kills left the transaction pending)`,
    `reviews approved    ${Object.entries(outcome.reviews).map(([title, count]) => `${title} ${count}`).join(", ")}`,
    `"Wallet could not load" refusals sent again  ${outcome.refusals}`,
    `raw sends / distinct transactions on the wire  ${outcome.rawSends} / ${outcome.broadcasts}`,
    `temporary files left in the recovery folder    ${outcome.temporaries}`,
    `median start of the program ${seconds(outcome.medianStartMs)}, stop after a kill ${seconds(outcome.medianStopMs)},` +
      ` answered send ${seconds(outcome.medianSendMs ?? 0)}`,
    `run time            ${seconds(outcome.runMs)}`,
    outcome.problems.length === 0 ? "no faults" : `FAULTS:\n  ${outcome.problems.join("\n  ")}`,
    "",
  ].join("\n"),
);
process.exitCode = outcome.problems.length === 0 ? 0 : 1;
