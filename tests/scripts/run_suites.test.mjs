// What scripts/lib/run-suites counts: a test that did not run proves nothing, so a skipped, todo or
// cancelled node test, a skipped node suite and a skipped or disabled native test are failures, and
// so is a suite whose hook failed after its tests passed. It runs in a copy of the scripts whose
// private session is the caller's own and whose ctest is a stand-in that prints what ctest prints,
// beside a few test files of each node suite.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";

const repo = fileURLToPath(new URL("../..", import.meta.url));

// ctest's closing words for each build folder, as it writes them.
const ctestReports = {
  "build/dev": `100% tests passed, 0 tests failed out of 3

The following tests did not run:
\t  2 - Mounts.Private (Skipped)

`,
  "build/tsan": `100% tests passed, 0 tests failed out of 2

The following tests did not run:
\t  3 - Clock.Disabled (Disabled)

`,
  "build/fuzz": `100% tests passed, 0 tests failed out of 4
`,
};

// Answers `ctest --test-dir DIR -N` with no test left unbuilt and a run with DIR's report.
const fakeCtest = `#!/usr/bin/env bash
[[ $3 == -N ]] && exit 0
cat "$(dirname "$0")/reports/\${2//\\//_}"
`;

const nodeFiles = {
  "tests/desktop/plain.test.mjs": `test("runs", () => {});`,
  "tests/desktop/skipped_suite.test.mjs": `describe("needs a build", { skip: "not built" }, () => { test("a", () => {}); test("b", () => {}); });
test("runs", () => {});`,
  "tests/web/mixed.test.mjs": `test("runs", () => {});
test("skipped by option", { skip: true }, () => {});
test("skipped from inside", (t) => t.skip("no metrics"));
test("later", { todo: true }, () => {});`,
  // Its program found crashed once its tests had passed.
  "tests/desktop/failed_after_hook.test.mjs": `describe("a program", () => {
  after(() => { throw new Error("the program crashed: SIGSEGV"); });
  test("a", () => {});
});`,
  "tests/scripts/plain.test.mjs": `test("runs", () => {}); test("runs too", () => {});`,
  // The failed hook cancels both tests of its suite.
  "tests/scripts/failed_hook.test.mjs": `describe("its display", () => {
  before(() => { throw new Error("no display"); });
  test("a", () => {}); test("b", () => {});
});`,
};

let copy;
let outcome;

before(() => {
  copy = fs.mkdtempSync(path.join(os.tmpdir(), "kivo-run-suites-"));
  fs.cpSync(path.join(repo, "scripts"), path.join(copy, "scripts"), { recursive: true });
  fs.writeFileSync(path.join(copy, "scripts/lib/with-session"), '#!/usr/bin/env bash\nexec "$@"\n');
  fs.mkdirSync(path.join(copy, "bin"));
  fs.writeFileSync(path.join(copy, "bin/ctest"), fakeCtest, { mode: 0o755 });
  fs.mkdirSync(path.join(copy, "bin/reports"));
  for (const [dir, report] of Object.entries(ctestReports)) {
    fs.writeFileSync(path.join(copy, "bin/reports", dir.replace("/", "_")), report);
  }
  for (const [file, body] of Object.entries(nodeFiles)) {
    fs.mkdirSync(path.dirname(path.join(copy, file)), { recursive: true });
    fs.writeFileSync(path.join(copy, file), `import { after, before, describe, test } from "node:test";\n${body}\n`);
  }
  // Without the mark of node's test runner, which would have the files report to this one.
  const { NODE_TEST_CONTEXT, ...env } = process.env;
  outcome = spawnSync(path.join(copy, "scripts/lib/run-suites"), [], {
    cwd: copy,
    encoding: "utf8",
    // Its files start a node each, which takes minutes when the machine's other tests hold its cores.
    timeout: 600_000,
    env: { ...env, PATH: `${path.join(copy, "bin")}:${env.PATH}`, KIVO_TEST_FILE_JOBS: "2" },
  });
});

after(() => fs.rmSync(copy, { recursive: true, force: true }));

test("skipped, disabled, todo and cancelled tests and failed hooks are failures in every suite's count and the total", () => {
  const lines = outcome.stdout.split("\n");
  const line = (start) => lines.find((text) => text.startsWith(start)) ?? outcome.stdout;
  assert.equal(outcome.status, 1, outcome.stdout + outcome.stderr);
  // The skipped native test leaves the passed ones; the disabled one is not among ctest's total.
  assert.match(line("native-asan:"), /out of 3, 1 did not run/);
  assert.match(line("native-tsan:"), /out of 2, 1 did not run/);
  assert.match(line("fuzz:"), /out of 4, 0 did not run/);
  assert.ok(outcome.stdout.includes("2 - Mounts.Private (Skipped)"), outcome.stdout);
  // The skipped suite is one failure; node's own count of skipped tests leaves it out.
  // The suite whose hook failed after its test passed is one failure.
  assert.equal(line("desktop: "), "desktop: 3 passed, 2 failed in 3 files");
  assert.ok(outcome.stdout.includes("Error: the program crashed: SIGSEGV"), outcome.stdout);
  assert.equal(line("pages: "), "pages: 1 passed, 3 failed in 1 files");
  assert.equal(line("scripts: "), "scripts: 2 passed, 2 failed in 2 files");
  assert.ok(outcome.stdout.includes("﹣ needs a build"), outcome.stdout);
  assert.ok(outcome.stdout.includes("1 skipped and 0 todo"), outcome.stdout);
  assert.ok(outcome.stdout.includes("2 skipped and 1 todo"), outcome.stdout);
  assert.ok(outcome.stdout.includes("'test did not finish before its parent and was cancelled'"), outcome.stdout);
  assert.equal(lines.at(-2), "14 passed, 9 failed");
});
