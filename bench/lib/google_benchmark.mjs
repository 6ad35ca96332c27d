// Runs one Google Benchmark program with repetitions and gives the real time of every repetition
// of each benchmark, in nanoseconds, by benchmark name (without its arguments).
import { execFile } from "node:child_process";
import { promisify } from "node:util";

const unitFactor = { ns: 1, us: 1e3, ms: 1e6, s: 1e9 };

export async function runGoogleBenchmark(program, { repetitions = 5 } = {}) {
  const { stdout } = await promisify(execFile)(
      program, ["--benchmark_format=json", `--benchmark_repetitions=${repetitions}`],
      { maxBuffer: 64 * 1024 * 1024 });
  // A counter without a value is written as NaN, which is no JSON.
  const runs = JSON.parse(stdout.replace(/\bNaN\b/g, "null")).benchmarks.filter((entry) => entry.run_type === "iteration");
  const byName = new Map();
  for (const entry of runs) {
    const name = entry.run_name.split("/")[0];
    byName.set(name, [...(byName.get(name) ?? []), entry.real_time * unitFactor[entry.time_unit]]);
  }
  return byName;
}
