// The native benchmark programs (Google Benchmark), each run with repetitions; every benchmark is
// one row with the real time of each repetition.
import path from "node:path";
import { runGoogleBenchmark } from "../lib/google_benchmark.mjs";

const programs = ["bench/allow_lists_bench", "bench/wallet/broker_round_trip_bench"];

export async function measure({ buildDir }) {
  const rows = [];
  for (const program of programs) {
    for (const [name, values] of await runGoogleBenchmark(path.join(buildDir, program)))
      rows.push({ name: `${path.basename(program)}: ${name}`, unit: "ns", values });
  }
  return rows;
}
