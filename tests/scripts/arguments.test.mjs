// What the scripts a user calls do with arguments they do not know: --help prints the usage and
// exits 0; an unknown option or name is refused with a message and exit status 2, before anything
// is installed, built, started, created or overwritten. Each script runs in a copy of the scripts
// it needs, so a script that went ahead anyway could only touch the copy, where the test sees it.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

const repo = fileURLToPath(new URL("../..", import.meta.url));
// A script that went on to build or start something is stopped; the table then fails on its output.
const runLimitMs = 60_000;

const scripts = {
  "scripts/run": {
    usage: "scripts/run --demo",
    unknown: [["--demoo", "unknown option --demoo"], ["demo", "unexpected argument demo"],
              ["--webdriver", "--webdriver needs a port number"],
              // Ports no server can listen on, refused before the demo builds or starts anything.
              ...["0", "65536", "99999", "08", "44x", "-1"].map((port) =>
                [`--demo --webdriver ${port}`, "--webdriver needs a port number from 1 to 65535"])],
  },
  "scripts/test": {
    usage: "scripts/test --help",
    unknown: [["--quick", "unknown option --quick"], ["pages", "unexpected argument pages"]],
  },
  "scripts/fuzz-long": {
    usage: "scripts/fuzz-long [--seconds N] [TARGET...]",
    unknown: [["--secs", "unknown option --secs"], ["url_round_trip nope", "no fuzz target nope"],
              ["--seconds soon", "--seconds needs a whole number of seconds"]],
  },
  "bench/run": {
    usage: "bench/run desktop native",
    unknown: [["--all", "unknown option --all"], ["desktop nope", "no measurement nope"]],
  },
  "scripts/lib/run-demo": {
    usage: "scripts/lib/run-demo --webdriver PORT PROGRAM",
    unknown: [["--driver 4444", "unknown option --driver"], ["nope", "nope is not a built program"],
              ["--webdriver 0 nope", "--webdriver needs a port number from 1 to 65535"]],
  },
  "scripts/lib/install-deps": {
    usage: "scripts/lib/install-deps --help",
    unknown: [["--quiet", "unknown arguments: --quiet"], ["chromium", "unknown arguments: chromium"]],
  },
  // The fixture hosts that README.md shows run on their own.
  "node tests/fixtures/market/server.mjs": {
    usage: "--cert-out FILE",
    unknown: [["--hots 127.0.0.10", "Unknown option '--hots'"], ["127.0.0.10", "Unexpected argument '127.0.0.10'"]],
  },
  "node tests/fixtures/chain/chain.mjs": {
    usage: "[--build build/dev]",
    unknown: [["--build-dir build/dev", "Unknown option '--build-dir'"], ["build/dev", "Unexpected argument 'build/dev'"]],
  },
};

// Every file and folder under `root` with its contents, so a created folder or a rewritten file
// shows as a difference.
function snapshot(root) {
  const entries = {};
  const walk = (folder) => {
    for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
      const full = path.join(folder, entry.name);
      const name = path.relative(root, full);
      if (entry.isDirectory()) {
        entries[name] = "folder";
        walk(full);
      } else {
        entries[name] = fs.readFileSync(full, "utf8");
      }
    }
  };
  walk(root);
  return entries;
}

describe("scripts answer --help and refuse what they do not know", () => {
  let copy;

  before(() => {
    copy = fs.mkdtempSync(path.join(os.tmpdir(), "kivo-scripts-"));
    for (const part of ["scripts", "bench/run", "bench/measurements", "tests/fuzz/CMakeLists.txt", "tests/fixtures"]) {
      fs.cpSync(path.join(repo, part), path.join(copy, part), { recursive: true });
    }
    // What the refused runs must leave as they found it: the last measurements and the corpora.
    fs.mkdirSync(path.join(copy, "test-artifacts"));
    fs.writeFileSync(path.join(copy, "test-artifacts/bench.json"), '{"rows":["earlier"]}\n');
    fs.mkdirSync(path.join(copy, "build/fuzz/tests/fuzz/corpus/url_round_trip"), { recursive: true });
  });

  after(() => fs.rmSync(copy, { recursive: true, force: true }));

  // As typed in the repository's folder.
  const run = (commandLine, args) => {
    const [command, ...first] = commandLine.split(" ");
    const earlier = snapshot(copy);
    const outcome = spawnSync(command, [...first, ...args],
                              { cwd: copy, encoding: "utf8", timeout: runLimitMs, killSignal: "SIGKILL" });
    return { ...outcome, tree: { earlier, now: snapshot(copy) } };
  };

  for (const [script, { usage, unknown }] of Object.entries(scripts)) {
    test(`${script} --help prints its usage and changes nothing`, () => {
      const outcome = run(script, ["--help"]);
      assert.equal(outcome.status, 0, outcome.stderr);
      assert.ok(outcome.stdout.includes(usage), outcome.stdout);
      assert.equal(outcome.stderr, "");
      assert.deepEqual(outcome.tree.now, outcome.tree.earlier);
    });

    for (const [args, message] of unknown) {
      test(`${script} ${args} is refused with exit 2: "${message}"`, () => {
        const outcome = run(script, args.split(" "));
        assert.equal(outcome.status, 2, `${outcome.stdout}\n${outcome.stderr}`);
        assert.equal(outcome.stdout, "");
        assert.ok(outcome.stderr.includes(message), outcome.stderr);
        assert.deepEqual(outcome.tree.now, outcome.tree.earlier);
      });
    }
  }
});
