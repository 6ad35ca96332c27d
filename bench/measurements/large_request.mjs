// How long a 100 MB wallet request holds up the next answer: an eth_chainId sent right after it,
// through the real program's provider, against the bare script-message handler receiving the same
// 100 MB message (what the engine itself costs), in alternating rounds of fresh processes.
import { makeUser, startProgram } from "../../tests/desktop/lib/program.mjs";
import { startBareProgram, startBenchSite, stopChild } from "../lib/bench_site.mjs";

const rounds = 5;
const bytes = 100 * 1024 * 1024;

export async function measure({ buildDir }) {
  const site = await startBenchSite(buildDir);
  const starters = {
    provider: (user) => startProgram(user).child,
    bare: (user) =>
      startBareProgram(buildDir, site, "kivo_bare_reply_window", user),
  };

  async function delayAfterLarge(via) {
    const user = makeUser();
    site.setPlan({ kind: "after-large", via, bytes });
    const finished = site.next("after-large");
    const child = starters[via](user);
    process.stderr.write(`  ${via} after-large\n`);
    const exited = new Promise((resolve) => child.once("exit", (code, signal) =>
        resolve(new Error(`${via} ended early (${code ?? signal})`))));
    try {
      const outcome = await Promise.race([finished, exited.then((error) => Promise.reject(error))]);
      if (outcome.error) throw new Error(`the call after the large request failed: ${outcome.error}`);
      return outcome.micros[0];
    } finally {
      await stopChild(child);
      user.remove();
    }
  }

  const program = [];
  const bare = [];
  try {
    for (let round = 0; round < rounds; round++) {
      program.push(await delayAfterLarge("provider"));
      bare.push(await delayAfterLarge("bare"));
    }
  } finally {
    await site.stop();
  }
  return [{ name: "eth_chainId right after a 100 MB request", unit: "µs", values: program,
            floor: { name: "bare reply handler, same message", values: bare } }];
}
