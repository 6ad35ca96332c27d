// The real program of the build under test (KIVO_BUILD) when it cannot start: it writes what failed
// to the standard error stream and ends with exit code 101.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { identifier, makeUser, startProgram } from "./lib/program.mjs";

// How the program ended, or "still running" after a minute (then it is stopped).
async function ending(program) {
  let timer;
  const outcome = await Promise.race([
    program.exited,
    new Promise((resolve) => (timer = setTimeout(() => resolve("still running"), 60_000))),
  ]);
  clearTimeout(timer);
  if (outcome === "still running") await program.stop();
  return outcome;
}

test("without a display the program ends with 101 and says why", async () => {
  const user = makeUser();
  try {
    delete user.env.DISPLAY;
    delete user.env.WAYLAND_DISPLAY;
    const program = startProgram(user);
    assert.deepEqual(await ending(program), { code: 101, signal: null });
    assert.equal(program.stderr(), "kivo.stall desktop startup failed: the display could not be opened\n");
  } finally {
    user.remove();
  }
});

test("when the market view's content rules cannot be compiled the program ends with 101 and says why",
     async () => {
  const user = makeUser();
  try {
    // The engine compiles the rules into this folder; a file in its place makes that fail.
    const web = path.join(user.env.XDG_CACHE_HOME, identifier, "web");
    fs.mkdirSync(web, { recursive: true });
    fs.writeFileSync(path.join(web, "rules"), "no folder");
    const program = startProgram(user);
    assert.deepEqual(await ending(program), { code: 101, signal: null });
    assert.equal(program.stderr(),
                 'kivo.stall desktop startup failed: the content rules of the web view "market" ' +
                 "could not be compiled\n");
  } finally {
    user.remove();
  }
});
