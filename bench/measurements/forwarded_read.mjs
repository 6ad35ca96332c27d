// The forwarded eth_blockNumber round trip in the real program: the market page's
// kivoNative.provider request through the bridge, the broker, the wallet page and the local
// chain's HTTPS front to anvil, against the same page fetching the same endpoint itself. Each
// round is one program run in which the two alternate call by call (swapping which goes first),
// so the machine's noise falls on both.
import { startChain } from "../../tests/fixtures/chain/chain.mjs";
import { makeUser, startProgram } from "../../tests/desktop/lib/program.mjs";
import { startBenchSite } from "../lib/bench_site.mjs";
import { median, percentile } from "../lib/stats.mjs";

const rounds = 3;
const plan = { kind: "forwarded-read", warmUp: 30, calls: 300 };

async function oneRound(site, rpcUrl) {
  const user = makeUser();
  site.setPlan({ ...plan, rpcUrl });
  const loaded = site.next("loaded");
  const finished = site.next(plan.kind);
  const program = startProgram(user);
  const ended = program.exited.then(({ code, signal }) => {
    throw new Error(`the program ended early (${code ?? signal}): ${program.stderr()}`);
  });
  try {
    const load = await Promise.race([loaded, ended]);
    if (!load.isolated) throw new Error("the bench page is not cross-origin isolated");
    const outcome = await Promise.race([finished, ended]);
    if (outcome.error) throw new Error(`the market page failed: ${outcome.error}`);
    return outcome.micros;
  } finally {
    // Whichever lost the race settles unheard.
    for (const waiting of [ended, loaded, finished]) waiting.catch(() => {});
    await program.stop();
    user.remove();
  }
}

export async function measure({ buildDir }) {
  const chain = await startChain({ buildDir });
  let site;
  const figures = { median: { forwarded: [], direct: [] }, p99: { forwarded: [], direct: [] } };
  try {
    site = await startBenchSite(buildDir);
    for (let round = 0; round < rounds; round++) {
      process.stderr.write(`  round ${round + 1} of ${rounds}\n`);
      const micros = await oneRound(site, chain.url);
      for (const name of ["forwarded", "direct"]) {
        figures.median[name].push(median(micros[name]));
        figures.p99[name].push(percentile(micros[name], 0.99));
      }
    }
  } finally {
    await site?.stop();
    await chain.stop();
  }
  return ["median", "p99"].map((statistic) => ({
    name: `forwarded eth_blockNumber, ${statistic}`,
    unit: "µs",
    values: figures[statistic].forwarded,
    floor: { name: "the page's own fetch", values: figures[statistic].direct },
  }));
}
