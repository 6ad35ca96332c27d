// Verifying a full runtime manifest (256 runtimes) against its floor, one bare Ed25519 check of
// the same signed bytes plus a plain JSON parse of the payload; the bare check has a row of its
// own, so the share of the signature in both is visible. Goal: under 2 ms and at most 3 times the
// floor.
import path from "node:path";
import { runGoogleBenchmark } from "../lib/google_benchmark.mjs";

export async function measure({ buildDir }) {
  const times = await runGoogleBenchmark(path.join(buildDir, "bench/runtime_manifest_bench"), { repetitions: 10 });
  return [
    { name: "runtime manifest: verify", unit: "ns", values: times.get("verify_full_manifest"),
      floor: { name: "signature check + parse", values: times.get("floor_signature_check_and_parse") } },
    { name: "runtime manifest: bare signature check", unit: "ns", values: times.get("bare_signature_check") },
  ];
}
