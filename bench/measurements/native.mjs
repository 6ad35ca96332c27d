// The native benchmark programs (Google Benchmark), each run with repetitions; every benchmark is
// one row with the real time of each repetition.
import { execFile } from "node:child_process";
import path from "node:path";
import { promisify } from "node:util";

const programs = ["bench/allow_lists_bench", "bench/wallet/broker_round_trip_bench"];
const repetitions = 5;
const unitFactor = { ns: 1, us: 1e3, ms: 1e6, s: 1e9 };

export async function measure({ buildDir }) {
  const rows = [];
  for (const program of programs) {
    const { stdout } = await promisify(execFile)(
        path.join(buildDir, program),
        ["--benchmark_format=json", `--benchmark_repetitions=${repetitions}`],
        { maxBuffer: 64 * 1024 * 1024 });
    // A counter without a value is written as NaN, which is no JSON.
    const runs = JSON.parse(stdout.replace(/\bNaN\b/g, "null")).benchmarks.filter((entry) => entry.run_type === "iteration");
    const byName = new Map();
    for (const entry of runs) byName.set(entry.run_name, [...(byName.get(entry.run_name) ?? []), entry]);
    for (const [name, entries] of byName) {
      rows.push({
        name: `${path.basename(program)}: ${name.split("/")[0]}`,
        unit: "ns",
        values: entries.map((entry) => entry.real_time * unitFactor[entry.time_unit]),
      });
    }
  }
  return rows;
}
