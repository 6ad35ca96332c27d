// The real program of the build under test (KIVO_BUILD) when it cannot start: it writes what failed
// to the standard error stream and ends with exit code 101.
import assert from "node:assert/strict";
import { test } from "node:test";

import { makeUser, startProgram } from "./lib/program.mjs";

test("without a display the program ends with 101 and says why", async () => {
  const user = makeUser();
  try {
    delete user.env.DISPLAY;
    delete user.env.WAYLAND_DISPLAY;
    const program = startProgram(user);
    const outcome = await Promise.race([
      program.exited,
      new Promise((resolve) => setTimeout(() => resolve("still running"), 60_000)),
    ]);
    if (outcome === "still running") await program.stop();
    assert.deepEqual(outcome, { code: 101, signal: null });
    assert.equal(program.stderr(), "kivo.stall desktop startup failed: the display could not be opened\n");
  } finally {
    user.remove();
  }
});
