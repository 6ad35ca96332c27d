// The real program against bare WebKitGTK programs on the same page, in alternating rounds: time
// from process start to the first finished market load and the UI process's peak memory (against
// a bare window), and sequential eth_chainId calls through kivoNative.provider (against a bare
// script-message handler that answers a constant).
import { makeUser, peakRssKb, startProgram } from "../../tests/desktop/lib/program.mjs";
import { startBareProgram, startBenchSite, stopChild } from "../lib/bench_site.mjs";
import { median, percentile } from "../lib/stats.mjs";

const rounds = 5;
const roundTrip = { warmUp: 200, calls: 2000 };
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function measure({ buildDir }) {
  const site = await startBenchSite(buildDir);
  const starters = {
    program: (user) => startProgram(user).child,
    bareWindow: (user) =>
      startBareProgram(buildDir, site, "kivo_bare_webkit_window", user),
    bareReply: (user) =>
      startBareProgram(buildDir, site, "kivo_bare_reply_window", user),
  };

  // One process from start to its figures, in a user of its own.
  async function run(which, plan) {
    const user = makeUser();
    site.setPlan(plan);
    const loaded = site.next("loaded");
    const finished = plan.kind === "round-trip" ? site.next("round-trip") : null;
    const started = performance.now();
    const child = starters[which](user);
    process.stderr.write(`  ${which} ${plan.kind}${plan.via ? " " + plan.via : ""}\n`);
    const exited = new Promise((resolve) => child.once("exit", (code, signal) =>
        resolve(new Error(`${which} ended early (${code ?? signal})`))));
    try {
      const load = await Promise.race([loaded, exited.then((error) => Promise.reject(error))]);
      const loadMs = performance.now() - started;
      if (!finished) {
        await sleep(2000);
        return { loadMs, peakRssKb: peakRssKb(child.pid) };
      }
      const outcome = await finished;
      if (outcome.error) throw new Error(`round trip failed: ${outcome.error}`);
      if (!load.isolated) throw new Error("the bench page is not cross-origin isolated");
      return { micros: outcome.micros };
    } finally {
      await stopChild(child);
      user.remove();
    }
  }

  const figures = { load: { program: [], bare: [] }, rss: { program: [], bare: [] },
                    tripMedian: { program: [], bare: [] }, tripP99: { program: [], bare: [] } };
  const tripPlan = (via) => ({ kind: "round-trip", via, ...roundTrip });
  try {
    for (let round = 0; round < rounds; round++) {
      const program = await run("program", { kind: "load" });
      const bare = await run("bareWindow", { kind: "load" });
      figures.load.program.push(program.loadMs);
      figures.load.bare.push(bare.loadMs);
      figures.rss.program.push(program.peakRssKb);
      figures.rss.bare.push(bare.peakRssKb);
      const provider = await run("program", tripPlan("provider"));
      const reply = await run("bareReply", tripPlan("bare"));
      figures.tripMedian.program.push(median(provider.micros));
      figures.tripMedian.bare.push(median(reply.micros));
      figures.tripP99.program.push(percentile(provider.micros, 0.99));
      figures.tripP99.bare.push(percentile(reply.micros, 0.99));
    }
  } finally {
    await site.stop();
  }
  return [
    { name: "start-up to first market load", unit: "ms", values: figures.load.program,
      floor: { name: "bare WebKitGTK window", values: figures.load.bare } },
    { name: "peak RSS of the UI process", unit: "KiB", values: figures.rss.program,
      floor: { name: "bare WebKitGTK window", values: figures.rss.bare } },
    { name: "provider round trip, median", unit: "µs", values: figures.tripMedian.program,
      floor: { name: "bare reply handler", values: figures.tripMedian.bare } },
    { name: "provider round trip, p99", unit: "µs", values: figures.tripP99.program,
      floor: { name: "bare reply handler", values: figures.tripP99.bare } },
  ];
}
